#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them.
#
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default: all)
# Both presets make every compiler warning an error.
#   asan  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, with
#         libstdc++'s own checks (an empty container popped, an index out of range)
#         (preset "asan", build-asan/)
#   tsan  ThreadSanitizer (preset "tsan", build-tsan/): a race needs no second
#         thread of ours to show, since the HTTP client, QtDBus and the
#         programs a test starts bring their own. The preset turns off GCC's
#         -Wtsan, which only says that TSan does not model asio's atomic
#         fences: asio orders its queues with pthread mutexes as well, which
#         TSan does see. What the run leaves out, and why, is said where
#         TSAN_OPTIONS is set below.
#
# The sanitizers write their reports to files rather than to the tests'
# output, so that a report from a program a test starts (plimsor, corvane)
# counts as well: any report fails the run and is printed at the end.
# Both run the whole test suite but the package test, which checks the
# release build the package is made from, not this tree (under a sanitizer
# preset it would only build that release tree again).
# Prints how long each step took.
#
# Environment:
#   CORVANE_JOBS  build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

case ${1:-all} in
asan | tsan) presets=("$1") ;;
all) presets=(asan tsan) ;;
*)
    echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2
    exit 2
    ;;
esac

jobs=${CORVANE_JOBS:-$(nproc)}

bash scripts/install-deps.sh
source scripts/compiler-cache.sh

reports_root=$(mktemp -d "${TMPDIR:-/tmp}/corvane-sanitize.XXXXXX")
trap 'rm -rf "$reports_root"' EXIT

summary=()
failed=()

# run_preset <preset>: configure, build, test; appends to summary and failed.
run_preset() {
    local preset=$1
    local reports="$reports_root/$preset"
    mkdir -p "$reports"
    local start configured built tested status=0

    start=$(date +%s)
    cmake --preset "$preset"
    configured=$(date +%s)
    cmake --build --preset "$preset" --parallel "$jobs"
    built=$(date +%s)

    local filter=(-E '^install_package$')
    case $preset in
    asan)
        export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:log_path=$reports/asan"
        export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan"
        # What libraries of the system keep until exit; see the file.
        export LSAN_OPTIONS="suppressions=$repo/scripts/sanitize-lsan.supp:print_suppressions=0"
        ;;
    tsan)
        # Debian's Qt, GLib, libxcb and libdbus are not built with
        # ThreadSanitizer. Qt's QMutex is a bare futex that TSan cannot see,
        # so whatever those libraries hand between their threads under it
        # looks unordered: QtDBus's connection thread (started by the first
        # use of the session bus: the tray probe, the note's idle-time
        # question) builds messages, connections and posted events that the
        # window's thread then reads and frees, and Qt's X11 event reader
        # does the same with its events. ignore_noninstrumented_modules
        # drops the memory accesses those libraries make themselves (inside
        # malloc, free, memcmp, write...); every access our code makes, Qt's
        # inline functions in it included, is still checked, as a race on
        # a counter put into TForm1::AddStatus showed.
        #
        # die_after_fork=0: QProcess starts a program through a child that
        # shares the parent's memory until exec, as vfork does, so the mark
        # TSan leaves in a child of a multi-threaded fork lands in the
        # parent, which it then kills at its next new thread. No child of
        # ours starts a thread before exec.
        #
        # scripts/sanitize-tsan.supp says what remains: our data handed over
        # through Qt's queued calls.
        export TSAN_OPTIONS="second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:suppressions=$repo/scripts/sanitize-tsan.supp:log_path=$reports/tsan"
        ;;
    esac
    ctest --preset "$preset" -j "$jobs" "${filter[@]}" || status=$?
    tested=$(date +%s)
    unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS

    local report_files
    report_files=$(find "$reports" -type f | sort)
    if [ -n "$report_files" ]; then
        echo "sanitize: $preset: sanitizer reports:" >&2
        while IFS= read -r file; do
            echo "----- ${file##*/}" >&2
            head -n 60 "$file" >&2
        done <<<"$report_files"
        status=1
    fi
    [ "$status" -eq 0 ] || failed+=("$preset")

    summary+=("$preset: configure $((configured - start)) s, build $((built - configured)) s, tests $((tested - built)) s, total $((tested - start)) s$([ "$status" -eq 0 ] && echo ", clean" || echo ", FAILED")")
}

for preset in "${presets[@]}"; do
    run_preset "$preset"
done

printf 'sanitize: %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "sanitize: failed: ${failed[*]}" >&2
    exit 1
fi
