#!/usr/bin/env bash
# Remakes the two pictures of the README from the programs themselves:
# docs/corvane-window.png (the main window after its first blog) and
# docs/plimsor-note.png (the note that blog brought), each cropped to its
# window with the window manager's frame. Everything runs on a virtual X
# server of its own with openbox, against the local demo service, so the
# pictures show what a user sees and the desktop the script runs in plays no
# part. Run after a build, from anywhere in the tree; it builds the three
# programs it needs when they are missing and installs nothing (the packages
# are those of scripts/install-deps.sh: xvfb, openbox, imagemagick, xdotool,
# fonts-noto-cjk).
#
# Usage: bash scripts/screenshots.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(realpath -m "${1:-build}")

# The virtual X server: the script starts itself again inside one.
if [ -z "${CORVANE_SCREENSHOTS_INSIDE:-}" ]; then
    for tool in xvfb-run openbox import xdotool; do
        command -v "$tool" >/dev/null || {
            echo "screenshots: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
            exit 1
        }
    done
    for program in corvane plimsor corvane-demo-service; do
        if [ ! -x "$build/bin/$program" ]; then
            cmake --build "$build" --target corvane plimsor corvane-demo-service
            break
        fi
    done
    # -noreset: the server stays up between clients, so openbox's start and
    # the programs' cannot race a reset.
    CORVANE_SCREENSHOTS_INSIDE=1 exec xvfb-run -a -s '-screen 0 1280x800x24 -noreset' \
        bash "$0" "$build"
fi

workdir=$(mktemp -d)
service_output="$workdir/service.log"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$workdir"
}
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=("$!")

# The working folder of a user who has set a few filter words: the window
# shows them, and the first blog (小王的技术博客) passes them.
mkdir -p "$workdir/run/url" "$workdir/run/exclude"
printf '%s\r\n' '<?xml version="1.0" encoding="utf-8"?>' \
    '<config auto_close="-1" close_interval="30" auto_visit="0" request_interval="5" language="0">' \
    '<filter>' '<item><![CDATA[广告]]></item>' '<item><![CDATA[推广]]></item>' \
    '<item><![CDATA[招聘信息]]></item>' '</filter>' '</config>' >"$workdir/run/config.xml"
printf 'demo' >"$workdir/run/user.txt"
printf '0' >"$workdir/run/position.txt"

"$build/bin/corvane-demo-service" --port 0 --data "$repo/tools/demo_service/data" \
    >"$service_output" 2>&1 &
pids+=("$!")
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$service_output")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "screenshots: the demo service did not start:" >&2
    cat "$service_output" >&2
    exit 1
fi

# --start presses 开始沙发 as a click does; openbox has no tray, so the
# window stays in view. One cycle later the note is up.
(cd "$workdir/run" && CORVANE_SERVICE_HOST="127.0.0.1:$port" no_proxy='127.0.0.1,localhost' \
    exec "$build/bin/corvane" --start) >"$workdir/corvane.log" 2>&1 &
pids+=("$!")
corvane_pid=${pids[-1]}

find_window() { # class
    timeout 60 xdotool search --sync --onlyvisible --classname "$1" 2>/dev/null | head -n1
}
note=$(find_window plimsor) || true
window=$(xdotool search --onlyvisible --pid "$corvane_pid" 2>/dev/null | head -n1) || true
if [ -z "$note" ] || [ -z "$window" ]; then
    echo "screenshots: no note within a minute; corvane said:" >&2
    cat "$workdir/corvane.log" >&2
    exit 1
fi
# The note has just been mapped; give both windows a moment to paint.
sleep 2

# -frame takes the window with openbox's frame, as a user sees it.
import -window "$window" -frame "$repo/docs/corvane-window.png"
import -window "$note" -frame "$repo/docs/plimsor-note.png"
echo "screenshots: wrote docs/corvane-window.png and docs/plimsor-note.png"
