#!/usr/bin/env bash
# Idle cost of the main program: resident memory and CPU time of corvane
# during a minute of its worker's pause, beside a bare Qt window
# (bench_bare_window) measured over the same minute. corvane runs against the
# demo service in a throw-away working folder, with an interval long enough
# that the measured span, and the seconds before it, lie inside the pause
# (the next cycle would otherwise fall into a one-minute span); Start is
# clicked with xdotool, and the span begins once the first cycle has moved the
# cursor (plus a second to settle). The notes of that first cycle
# close themselves after a second; any still open are ended before measuring.
# The baseline window shows one Chinese label, so it loads a CJK font as
# corvane must. After the figures comes where each program's resident memory
# lies, by kind of mapping, and which libraries only corvane loads.
#
# Usage: bench/idle_cost.sh [build-dir] [seconds]      (defaults: build, 60)
# Needs Xvfb and xdotool; builds nothing.
set -euo pipefail

build_dir=${1:-build}
seconds=${2:-60}
# Minutes; the first cycle's notes and the settling take a few seconds.
interval=$(((seconds + 10) / 60 + 1))
bin=$(cd "$build_dir/bin" && pwd)
for program in corvane corvane-demo-service bench_bare_window plimsor; do
  if [ ! -x "$bin/$program" ]; then
    echo "missing $bin/$program: cmake --build $build_dir" >&2
    exit 1
  fi
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command in the rest of the arguments.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$bin/corvane-demo-service" --port 0 > "$work/service.log" 2>&1 &
pids+=($!)
wait_for 100 grep -q "listening on" "$work/service.log" || { echo "the demo service did not start" >&2; exit 1; }
export CORVANE_SERVICE_HOST=$(sed -n 's/.*listening on \([0-9.]*:[0-9]*\).*/\1/p' "$work/service.log" | head -n1)

run="$work/run"
mkdir -p "$run/url" "$run/exclude"
printf '%s\r\n' '<?xml version="1.0" encoding="utf-8"?>' \
  '<config auto_close="-1" close_interval="1" auto_visit="0" request_interval="'"$interval"'" language="0">' \
  '<filter>' '</filter>' '</config>' > "$run/config.xml"
printf 'demo' > "$run/user.txt"
printf '0' > "$run/position.txt"

(cd "$run" && exec "$bin/corvane") > "$work/corvane.log" 2>&1 &
corvane=$!
pids+=($corvane)
(cd "$work" && exec "$bin/bench_bare_window" --chinese-label) > "$work/bare.log" 2>&1 &
bare=$!
pids+=($bare)

window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$corvane" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "corvane's window did not appear" >&2; exit 1; }
sleep 0.5
# Start ("开始沙发"): the group box at 3,392 plus the button at 80,10, 81x33.
xdotool mousemove --window "$window" 123 418 click 1
cursor_moved() { [ "$(cat "$run/position.txt")" != "0" ]; }
wait_for 300 cursor_moved || { echo "the first cycle did not end (see $work/corvane.log)" >&2; exit 1; }
sleep 1

# Notes of the first cycle: plimsor processes working in our folder. They
# close themselves after a second; whatever is left is ended by its id.
our_notes() {
  local pid
  for pid in $(pgrep -x plimsor || true); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$run" ] && echo "$pid"
  done
  return 0
}
wait_for 50 test -z "$(our_notes)" || true
for pid in $(our_notes); do kill "$pid" 2>/dev/null || true; done

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

c_cpu0=$(cpu_ticks "$corvane"); b_cpu0=$(cpu_ticks "$bare")
c_peak=0; b_peak=0
for _ in $(seq "$seconds"); do
  sleep 1
  c=$(rss_kib "$corvane"); b=$(rss_kib "$bare")
  [ "$c" -gt "$c_peak" ] && c_peak=$c
  [ "$b" -gt "$b_peak" ] && b_peak=$b
done
c_cpu1=$(cpu_ticks "$corvane"); b_cpu1=$(cpu_ticks "$bare")
c_rss=$(rss_kib "$corvane"); b_rss=$(rss_kib "$bare")
[ "$(cat "$run/position.txt")" != "0" ] && cursor_moved_flag=yes || cursor_moved_flag=no

echo "idle cost over ${seconds} s of the worker's pause, on Xvfb $DISPLAY (cursor moved: $cursor_moved_flag)"
printf '%-28s %12s %12s %16s\n' "" "RSS at end" "RSS peak" "CPU in the span"
printf '%-28s %9d KiB %9d KiB %13.2f s\n' "bare Qt window (baseline)" "$b_rss" "$b_peak" \
  "$(echo "($b_cpu1 - $b_cpu0) / $ticks_per_second" | bc -l)"
printf '%-28s %9d KiB %9d KiB %13.2f s\n' "corvane, worker pausing" "$c_rss" "$c_peak" \
  "$(echo "($c_cpu1 - $c_cpu0) / $ticks_per_second" | bc -l)"
printf 'memory corvane / bare window: %.2fx (goal: at most 1.15x); CPU during the pause: %d ticks (goal: 0)\n' \
  "$(echo "$c_rss / $b_rss" | bc -l)" "$((c_cpu1 - c_cpu0))"

# Resident KiB by mapping: one "KiB<TAB>name" line per mapped file or kind of
# anonymous memory, summed over its mappings.
rss_by_mapping() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anon]"; for (i = 7; i <= NF; i++) name = name " " $i; next }
    /^Rss:/ { kib[name] += $2 }
    END { for (n in kib) printf "%d\t%s\n", kib[n], n }' "/proc/$1/smaps"
}
rss_by_mapping "$corvane" > "$work/corvane.rss"
rss_by_mapping "$bare" > "$work/bare.rss"
# Sums the file's lines whose name matches the pattern.
kib_of() { awk -F'\t' -v pattern="$2" '$2 ~ pattern { sum += $1 } END { print sum + 0 }' "$1"; }
fonts='[.](ttc|ttf|otf|otc)$'
anonymous='^\[(heap|anon|stack)'
xshm='^/memfd:xorg|^/SYSV'
echo
echo "where the resident memory lies at the end (KiB)   bare window      corvane"
for row in "font files (CJK and Latin faces)|$fonts" \
           "heap and other anonymous memory|$anonymous" \
           "window image shared with the X server|$xshm"; do
  printf '  %-46s %11d %12d\n' "${row%%|*}" "$(kib_of "$work/bare.rss" "${row#*|}")" "$(kib_of "$work/corvane.rss" "${row#*|}")"
done
rest() { awk -F'\t' -v a="$fonts" -v b="$anonymous" -v c="$xshm" '$2 !~ a && $2 !~ b && $2 !~ c { sum += $1 } END { print sum + 0 }' "$1"; }
printf '  %-46s %11d %12d\n' "program and libraries" "$(rest "$work/bare.rss")" "$(rest "$work/corvane.rss")"
only=$(awk -F'\t' 'NR == FNR { bare[$2] = 1; next } !($2 in bare) && $2 ~ /[.]so/ && $1 > 0 { n = $2; sub(/.*\//, "", n); sub(/[.]so.*/, "", n); printf "%s %d, ", n, $1; sum += $1 } END { printf "together %d KiB", sum }' \
  "$work/bare.rss" "$work/corvane.rss")
echo "  of these, libraries only corvane loads (KiB): $only"
echo "  (corvane gives its font pages back once its window has settled; drawing new text reads"
echo "   them again from the file cache. The TLS libraries are what https feeds cost; the window"
echo "   image grows with the window, which is larger than the bare one.)"
