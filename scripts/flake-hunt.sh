#!/usr/bin/env bash
# Runs the tests that start desktop services of their own (Xvfb, openbox,
# weston, sway, a private D-Bus bus) many times in a row while two busy loops
# keep two processors loaded, and counts the failures of each test. A test
# that fails once here would fail a submission some day.
#
# Usage: scripts/flake-hunt.sh [rounds] [test regex]   (default: 30, those tests)
# Environment:
#   CORVANE_BUILD_DIR  the built tree (default: build)
#   CORVANE_JOBS       tests run at once (default: 2); two at once is also
#                      two tests racing for displays and buses
# Each round's output is kept in a folder of its own, printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-30}
# Every test that starts one of tests/support/desktopservices.h's services,
# and the Start/Stop test that waited for an exact number of log lines.
tests=${2:-'^(note_(wayland|stack|held|heldback|quiet|spoken|layershell)|ui_(dbustray|trayprobe)|install_staged|e2e_(loginretries|startstop|singlecopy|wake))$'}
build=${CORVANE_BUILD_DIR:-build}
jobs=${CORVANE_JOBS:-2}
out=$(mktemp -d "${TMPDIR:-/tmp}/corvane-flake-hunt.XXXXXX")

load=()
stop_load() {
    [ ${#load[@]} -eq 0 ] || kill "${load[@]}" 2>/dev/null || true
}
trap stop_load EXIT
for _ in 1 2; do
    (while :; do :; done) &
    load+=($!)
done

declare -A failures=()
for round in $(seq 1 "$rounds"); do
    log="$out/round$round.log"
    ctest --test-dir "$build" -R "$tests" -j "$jobs" --output-on-failure >"$log" 2>&1 || true
    while read -r name; do
        failures[$name]=$((${failures[$name]:-0} + 1))
        echo "flake-hunt: round $round: $name failed" >&2
    done < <(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Failed\|Timeout\|Exception\).*/\1/p; s/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*Not Run.*/\1/p' "$log")
    echo "flake-hunt: round $round of $rounds: $(grep -E 'tests passed' "$log" || echo 'no summary')"
done
stop_load

total=0
for name in "${!failures[@]}"; do
    echo "flake-hunt: $name failed ${failures[$name]} of $rounds runs"
    total=$((total + failures[$name]))
done
echo "flake-hunt: $rounds rounds of '$tests' under two busy loops, $total failures; logs in $out"
[ "$total" -eq 0 ]
