#!/usr/bin/env bash
# Builds the Debian package of both programs: CPack's DEB generator, with the
# package's library dependencies computed by dpkg-shlibdeps.
#
# Usage: scripts/package.sh [build-dir]
#   build-dir  a tree configured with the package's settings
#              (scripts/package-flags.sh), as scripts/build.sh configures
#              build/: the package is made from its binaries, and the package
#              goes to <build-dir>/packages/. A tree configured otherwise is
#              not packaged; a release tree is made instead, as without one.
#   (none)     a release build of its own in build/package-tree, of the
#              programs alone (no tests, no benchmarks), packaged into
#              build/packages/.
# The last line of the output is the package's path.
#
# Environment: CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache) is honoured as usual;
# CORVANE_WARNINGS_AS_ERRORS=ON makes every compiler warning an error (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh package
source scripts/package-flags.sh

# cache_value <tree> <name>: a setting as the tree's CMakeCache.txt holds it.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# configured_for_package <tree>: whether the tree was configured with the
# package's settings, so that its binaries may be shipped.
configured_for_package() {
    local tree=$1
    [ -f "$tree/CMakeCache.txt" ] &&
        [ "$(cache_value "$tree" CMAKE_INSTALL_PREFIX)" = /usr ] &&
        [ "$(cache_value "$tree" CMAKE_CXX_FLAGS)" = "$corvane_package_cxxflags" ] &&
        [ "$(cache_value "$tree" CMAKE_EXE_LINKER_FLAGS)" = "$corvane_package_ldflags" ] &&
        [ "$(cache_value "$tree" CMAKE_SHARED_LINKER_FLAGS)" = "$corvane_package_ldflags" ] &&
        [ "$(cache_value "$tree" CMAKE_MODULE_LINKER_FLAGS)" = "$corvane_package_ldflags" ]
}

tree=""
if [ $# -gt 0 ]; then
    if configured_for_package "$1"; then
        tree=$1
        out="$tree/packages"
        echo "package: packaging the built tree $tree"
    else
        echo "package: $1 was not configured with the package's settings (scripts/package-flags.sh; scripts/build.sh configures build/ so); making a release tree of its own instead" >&2
    fi
fi
if [ -z "$tree" ]; then
    tree=build/package-tree
    out=build/packages
    # Given on every run, so that a tree configured before keeps up with them.
    cmake -S . -B "$tree" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_COMPILE_WARNING_AS_ERROR="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
        "${corvane_package_cmake_args[@]}" \
        -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF
fi
# Nothing to do in a tree that is built already.
cmake --build "$tree" --parallel "$(nproc)" \
    --target corvane plimsor plimsor_sound corvane_manpages corvane_changelog

mkdir -p "$out"
rm -f "$out"/*.deb
cpack --config "$tree/CPackConfig.cmake" -B "$(realpath "$out")"
# CPack leaves its working folder beside the package; only the package stays.
rm -rf "$out/_CPack_Packages"

ls -1 "$(realpath "$out")"/*.deb
