#!/usr/bin/env bash
# Builds the Debian package of both programs into build/packages/: a release
# build of its own in build/package-tree (installed under /usr, so the sound
# module goes to /usr/lib/<multiarch>/corvane), then CPack's DEB generator,
# with the package's library dependencies computed by dpkg-shlibdeps.
#
# The release build carries the hardening of Debian's own packages, as
# dpkg-buildflags gives it with every feature on: _FORTIFY_SOURCE, the stack
# protector, full RELRO with immediate binding (-z now) and PIE. Only this
# build: the normal, sanitizer and fuzz builds keep their own flags.
#
# Environment: CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache) is honoured as usual;
# CORVANE_WARNINGS_AS_ERRORS=ON makes every compiler warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

tree=build/package-tree
out=build/packages

flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# CMake has no variable for the preprocessor's flags; they go with the compiler's.
cxxflags="$(flag CPPFLAGS) $(flag CXXFLAGS)"
ldflags=$(flag LDFLAGS)

# Given on every run, so that a tree configured before keeps up with them.
cmake -S . -B "$tree" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_COMPILE_WARNING_AS_ERROR="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF
cmake --build "$tree" --parallel "$(nproc)" \
    --target corvane plimsor plimsor_sound corvane_manpages corvane_changelog

mkdir -p "$out"
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/$out"
# CPack leaves its working folder beside the package; only the package stays.
rm -rf "$out/_CPack_Packages"

ls -1 "$out"/*.deb
