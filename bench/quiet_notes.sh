#!/usr/bin/env bash
# Notes held back while the desktop wants quiet: a full-screen window is active
# under a window manager (Xvfb, openbox) while note after note is started, as
# the main program starts one per new article. Once every note has been
# started and has had time to look at the desktop twice, prints how many
# plimsor processes are still alive, their memory (the sum of their resident
# sets, and of their proportional sets, which share the libraries out among
# them) and how many gsettings processes they started per minute while
# waiting. With QUIET_NOTES_GNOME=1 the quiet is GNOME's do-not-disturb
# instead (XDG_CURRENT_DESKTOP=GNOME, show-banners false in a GSettings key
# file of the bench's own, no full-screen window); keep the count of notes
# low then, since notes that start gsettings for each look can bring the
# machine to its knees.
#
# Usage: [QUIET_NOTES_GNOME=1] bench/quiet_notes.sh [build-dir] [notes] [baseline-bin-dir]
#   defaults: build, 200, none. With a baseline (another build's bin folder,
#   say that of main) both are run, the baseline first, and printed side by
#   side.
set -euo pipefail

build_dir=${1:-build}
notes=${2:-200}
baseline=${3:-}
build_dir=$(cd "$build_dir" && pwd)
presentation="$build_dir/tests/fullscreen_window"
for program in "$build_dir/bin/plimsor" "$presentation" ${baseline:+"$baseline/plimsor"}; do
  if [ ! -x "$program" ]; then
    echo "missing $program: cmake --build $build_dir --target plimsor fullscreen_window" >&2
    exit 1
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' \
  '<config auto_close="0" close_interval="5" auto_visit="0" request_interval="1" language="0">' \
  '<filter>' '</filter>' '</config>' > "$work/config.xml"

# Every gsettings a note starts is counted, then run as itself.
mkdir "$work/path"
real_gsettings=$(command -v gsettings || echo /bin/false)
printf '#!/bin/sh\necho >> "%s"\nexec "%s" "$@"\n' "$work/gsettings.calls" "$real_gsettings" > "$work/path/gsettings"
chmod +x "$work/path/gsettings"
mkdir -p "$work/config/glib-2.0/settings"
desktop=""
banners=true
if [ "${QUIET_NOTES_GNOME:-0}" = 1 ]; then
  desktop=GNOME
  banners=false
fi
printf '[org/gnome/desktop/notifications]\nshow-banners=%s\n' "$banners" > "$work/config/glib-2.0/settings/keyfile"

# Xvfb takes 256 clients by default; every note is one.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -maxclients 1024 > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
if [ -z "$desktop" ]; then
  QT_QPA_PLATFORM=xcb "$presentation" "presentation" > "$work/presentation.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
    [ -n "$active" ] && [ "$active" != "0x0" ] && xprop -id "$active" _NET_WM_STATE 2>/dev/null \
      | grep -q FULLSCREEN && break
    sleep 0.05
  done
fi

# One run: starts the notes 0.2 s apart and prints "processes rss_kb pss_kb
# gsettings_per_minute" once they have settled.
run_notes() {
  local bin=$1 label=$2
  local runtime="$work/runtime-$label"
  mkdir -m 700 "$runtime"
  : > "$work/gsettings.calls"
  local started=()
  for number in $(seq "$notes"); do
    (cd "$work" && exec env -u DBUS_SESSION_BUS_ADDRESS PATH="$work/path:$PATH" QT_QPA_PLATFORM=xcb \
      XDG_RUNTIME_DIR="$runtime" XDG_CURRENT_DESKTOP="$desktop" GSETTINGS_BACKEND=keyfile \
      XDG_CONFIG_HOME="$work/config" "$bin/plimsor" "博客$number" "文章$number" "http://example.invalid/$number" "$number" abc \
      >> "$work/notes-$label.log" 2>&1) &
    started+=($!)
    pids+=($!)
    sleep 0.2
  done
  # Two of the notes' looks at the desktop and more.
  sleep 6
  local alive=() rss=0 pss=0
  for pid in "${started[@]}"; do
    if [ -r "/proc/$pid/smaps_rollup" ]; then
      alive+=("$pid")
      rss=$((rss + $(awk '/^Rss:/ { print $2 }' "/proc/$pid/smaps_rollup")))
      pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")))
    fi
  done
  local before_calls after_calls
  before_calls=$(wc -l < "$work/gsettings.calls")
  sleep 20
  after_calls=$(wc -l < "$work/gsettings.calls")
  echo "${#alive[@]} $rss $pss $(((after_calls - before_calls) * 3))"
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}

if [ -n "$desktop" ]; then
  echo "$notes notes started 0.2 s apart under GNOME's do-not-disturb (Xvfb $DISPLAY, openbox)"
else
  echo "$notes notes started 0.2 s apart under a full-screen window (Xvfb $DISPLAY, openbox)"
fi
printf '%-22s %10s %14s %14s %18s\n' "" "processes" "RSS total" "PSS total" "gsettings/minute"
report() {
  read -r count rss pss calls <<< "$2"
  printf '%-22s %10d %11d MB %11d MB %18d\n' "$1" "$count" $((rss / 1024)) $((pss / 1024)) "$calls"
}
if [ -n "$baseline" ]; then
  report "baseline" "$(run_notes "$baseline" baseline)"
fi
report "this build" "$(run_notes "$build_dir/bin" current)"
