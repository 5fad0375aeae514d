# Sourced by scripts/build.sh and scripts/package.sh: the CMake settings of the
# tree the Debian package is made from. The normal build (build/) takes them
# too, so the binaries the tests run are the binaries the package ships, and
# CI compiles the programs once per Debian release instead of twice.
#
# They are the hardening of Debian's own packages, as dpkg-buildflags gives it
# with every feature on: _FORTIFY_SOURCE, the stack protector, full RELRO with
# immediate binding (-z now) and PIE (GCC's default on Debian), and the
# install prefix /usr, so the sound module goes to /usr/lib/<multiarch>/corvane.
# Must be sourced from the checkout's root: dpkg-buildflags maps the current
# folder out of the debug information.
corvane_package_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

if ! command -v dpkg-buildflags >/dev/null; then
    echo "dpkg-buildflags is missing (Debian's dpkg-dev; scripts/install-deps.sh installs it)" >&2
    return 1
fi
# CMake has no variable for the preprocessor's flags; they go with the compiler's.
corvane_package_cxxflags="$(corvane_package_flag CPPFLAGS) $(corvane_package_flag CXXFLAGS)"
corvane_package_ldflags=$(corvane_package_flag LDFLAGS)
corvane_package_cmake_args=(
    -DCMAKE_INSTALL_PREFIX=/usr
    -DCMAKE_CXX_FLAGS="$corvane_package_cxxflags"
    -DCMAKE_EXE_LINKER_FLAGS="$corvane_package_ldflags"
    -DCMAKE_SHARED_LINKER_FLAGS="$corvane_package_ldflags"
    -DCMAKE_MODULE_LINKER_FLAGS="$corvane_package_ldflags"
)
