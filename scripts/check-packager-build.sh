#!/usr/bin/env bash
# Proves that a packager's build works: configured with neither tests nor
# benchmarks, it asks for none of their dependencies (QtTest, the brotli
# encoder, QtXml), builds, and installs both programs with their sound module
# into a staging folder. The tree is build-packager/, beside build/ and with
# the same settings (scripts/package-flags.sh), so that after
# scripts/build.sh the compiler cache holds nearly every object.
#
# Environment:
#   CORVANE_WARNINGS_AS_ERRORS  ON makes every compiler warning an error (CI sets it)
#   CORVANE_JOBS                build jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-packager
staged=$tree/staged

fail() {
    echo "check-packager-build: $*" >&2
    exit 1
}

source scripts/compiler-cache.sh
source scripts/package-flags.sh

# A fresh configure each time: what a tree configured with the tests once
# found would stay in its cache and hide a dependency asked for again.
rm -rf "$tree"
cmake -S . -B "$tree" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
    "${corvane_package_cmake_args[@]}" \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_FUZZ=OFF

# What only the tests and benchmarks need must not have been looked for.
for looked_for in Qt6Test_DIR Qt6Xml_DIR libbrotlienc_FOUND; do
    if grep -q "^$looked_for:" "$tree/CMakeCache.txt"; then
        fail "the configure without tests and benchmarks looked for ${looked_for%_*}"
    fi
done

cmake --build "$tree" --parallel "${CORVANE_JOBS:-$(nproc)}"
DESTDIR="$PWD/$staged" cmake --install "$tree"

for installed in usr/bin/corvane usr/bin/plimsor usr/share/man/man1/corvane.1.gz; do
    [ -f "$staged/$installed" ] || fail "the install has no $installed"
done
# The module goes to the multiarch library folder.
compgen -G "$staged/usr/lib/*/corvane/plimsor_sound.so" >/dev/null ||
    fail "the install has no usr/lib/<multiarch>/corvane/plimsor_sound.so"
echo "check-packager-build: configured without the tests' dependencies, built and installed"
