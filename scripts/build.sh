#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (binaries in
# build/bin), with the settings the Debian package is made with
# (scripts/package-flags.sh): the package test packages this same tree.
#
# Environment:
#   CORVANE_WARNINGS_AS_ERRORS  ON makes every compiler warning an error (CI sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/compiler-cache.sh
source scripts/package-flags.sh
# Given on every run, so that a tree configured before follows the settings.
cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
    "${corvane_package_cmake_args[@]}"
cmake --build --preset default
