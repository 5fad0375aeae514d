#!/usr/bin/env bash
# Builds the Debian package of both programs into build/packages/: a release
# build of its own in build/package-tree (installed under /usr, so the sound
# module goes to /usr/lib/<multiarch>/corvane), then CPack's DEB generator,
# with the package's library dependencies computed by dpkg-shlibdeps.
#
# Environment: CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache) is honoured as usual.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

tree=build/package-tree
out=build/packages

cmake -S . -B "$tree" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF
cmake --build "$tree" --parallel "$(nproc)" --target corvane plimsor plimsor_sound

mkdir -p "$out"
cpack --config "$tree/CPackConfig.cmake" -B "$PWD/$out"
# CPack leaves its working folder beside the package; only the package stays.
rm -rf "$out/_CPack_Packages"

ls -1 "$out"/*.deb
