#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan, UBSan) and runs
# each one for a bounded time on a scratch corpus seeded from fuzz/corpus/.
# Fails when any target crashes, leaks, trips a sanitizer, breaks one of its
# own checks, runs out of memory or hangs on an input; the inputs that did it
# are kept under build-fuzz/findings/<target>/.
#
# Usage: scripts/fuzz.sh [seconds-per-target (default 60)] [target...]
#   targets: serviceanswer feedparser configfile httpbody percentencoding
#            statebytes wholenumber notearguments feedencoding contentdecoding
#            cookiestore cookiedate httpaddress answerhead (default: all)
# Environment:
#   CORVANE_JOBS          build jobs (default: the number of processors)
#   CORVANE_FEED_CORPORA  real-world feeds used as extra seeds of the feed
#                         target, read in place (default ../shared/corpora)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz: seconds per target must be a positive whole number, not '$seconds'" >&2
    exit 2
fi
all_targets=(serviceanswer feedparser configfile httpbody percentencoding statebytes wholenumber notearguments
    feedencoding contentdecoding cookiestore cookiedate httpaddress answerhead)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

bash scripts/install-deps.sh
# The release's own clang: plain clang++ where Debian's default is installed,
# else the newest versioned one (clang++-14 on Debian 12, clang++-19 on 13).
clangxx=$(command -v clang++ || true)
if [ -z "$clangxx" ]; then
    clangxx=$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1 || true)
fi
[ -n "$clangxx" ] || { echo "fuzz: no clang++ installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
cmake --preset fuzz -DCMAKE_CXX_COMPILER="$clangxx"
cmake --build --preset fuzz --parallel "${CORVANE_JOBS:-$(nproc)}"

bin_dir="$repo/build-fuzz/fuzz"
findings="$repo/build-fuzz/findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Leaks count as failures. UBSan is built not to recover, so a report ends
# the run; the stack trace says where.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

feed_corpora=${CORVANE_FEED_CORPORA:-$repo/../shared/corpora}

# The XML readers share the XML tokens; each target adds its own words.
dictionary_for() {
    local target=$1 out="$work/$1.dict"
    : >"$out"
    case $target in
    serviceanswer | feedparser | configfile) cat fuzz/dict/xml.dict >>"$out" ;;
    esac
    [ -f "fuzz/dict/$target.dict" ] && cat "fuzz/dict/$target.dict" >>"$out"
    [ -s "$out" ] && echo "-dict=$out"
    return 0
}

failed=()
for target in "${targets[@]}"; do
    binary="$bin_dir/fuzz_$target"
    if [ ! -x "$binary" ]; then
        echo "fuzz: no target '$target' (known: ${all_targets[*]})" >&2
        exit 2
    fi
    corpus="$work/$target"
    log="$work/$target.log"
    rm -rf "${findings:?}/$target"
    mkdir -p "$corpus" "$findings/$target"

    args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
        -artifact_prefix="$findings/$target/")
    dict=$(dictionary_for "$target")
    [ -n "$dict" ] && args+=("$dict")
    seeds=("$repo/fuzz/corpus/$target")
    if [ "$target" = feedparser ] && [ -d "$feed_corpora" ]; then
        # Real feeds run to megabytes; their first 64 KiB are seed enough
        # and keep the mutations fast.
        seeds+=("$feed_corpora")
        args+=(-max_len=65536)
    fi

    echo "fuzz: $target for ${seconds}s"
    status=0
    "$binary" "${args[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    # A report without a non-zero exit would still be a finding.
    if [ "$status" -eq 0 ] && ! grep -qE '^==[0-9]+== ?ERROR: |^SUMMARY: |runtime error: |fuzz check failed' "$log"; then
        echo "fuzz: $target clean, ${runs:-?} runs, corpus of $(find "$corpus" -type f | wc -l) inputs"
        continue
    fi
    failed+=("$target")
    what=$(grep -m1 -E 'fuzz check failed|^==[0-9]+== ?ERROR: |runtime error: ' "$log" || echo "exit status $status")
    echo "fuzz: $target FAILED: $what" >&2
    grep -E "Test unit written to|^artifact_prefix" "$log" | sed 's/^/fuzz:   /' >&2 || true
    cp "$log" "$findings/$target/last-run.log"
    echo "fuzz:   full log: $findings/$target/last-run.log" >&2
    sed -n '/ERROR\|fuzz check failed\|runtime error/,+25p' "$log" | head -40 | sed 's/^/    /' >&2
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean (${seconds}s each)"
