#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/ (binaries in build/bin).
#
# Environment:
#   CORVANE_WARNINGS_AS_ERRORS  ON makes every compiler warning an error (CI sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/compiler-cache.sh
# Given on every run, so that a tree configured before follows the setting.
cmake --preset default -DCMAKE_COMPILE_WARNING_AS_ERROR="${CORVANE_WARNINGS_AS_ERRORS:-OFF}"
cmake --build --preset default
