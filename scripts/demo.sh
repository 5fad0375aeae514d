#!/usr/bin/env bash
# Builds the two programs and the demo service (not the tests, so that the
# window is up as soon as these are built), prepares the working directory
# demo/ and runs corvane against the local demo service, which stands in for
# the real service and the blogs' feeds. Files that demo/ already holds are
# kept, so a second run goes on from the first one's settings, cursor,
# announced links and blocked blogs.
#
# The feed of blog 12 "Morning Notes" is served over https with a certificate
# made for this run (scripts/make-demo-certificates.sh) by an authority that
# only this run's corvane trusts, through SSL_CERT_FILE.
#
# Environment:
#   CORVANE_DEMO_CHANGE_EVERY  seconds between new articles of the changing
#                              blog (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# Only what building and running the programs needs, not the test tools.
bash scripts/install-deps.sh run
cmake --preset default
# plimsor brings its sound module with it.
cmake --build --preset default --target corvane plimsor corvane-demo-service

service="$repo/build/bin/corvane-demo-service"
corvane="$repo/build/bin/corvane"
for program in "$service" "$corvane"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program was not built; see the build output above." >&2
        exit 1
    fi
done

# The working directory: the same files a user sets up beside the program.
workdir="$repo/demo"
mkdir -p "$workdir/url" "$workdir/exclude"
if [ ! -e "$workdir/config.xml" ]; then
    # Notes close after 8 s, articles are not opened by themselves, one minute
    # between requests, both languages, no filter words.
    printf '%s\r\n%s\r\n%s\r\n%s\r\n%s' \
        '<?xml version="1.0" encoding="utf-8"?>' \
        '<config auto_close="-1" close_interval="8" auto_visit="0" request_interval="1" language="0">' \
        '<filter>' '</filter>' '</config>' >"$workdir/config.xml"
fi
[ -e "$workdir/user.txt" ] || printf 'demo' >"$workdir/user.txt"
[ -e "$workdir/position.txt" ] || printf '0' >"$workdir/position.txt"

# The windows need a display. Without one (a server, a container) the demo
# runs on a virtual X server instead, so the command still works end to end;
# the windows are then only visible in screenshots.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'EOF'
demo: no display (DISPLAY is not set); running on a virtual X server (Xvfb).
  Look at it with: DISPLAY=<its display> import -window root shot.png
  (`ps -o args= -C Xvfb` shows the display). Run this script inside a
  graphical session to see the windows.
EOF
    exec xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$@"
fi

# The demo service, on a free port; its output names the ports.
service_output=$(mktemp)
certificates=$(mktemp -d)
service_pid=""
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -f "$service_output"
    rm -rf "$certificates"
}
trap stop_service EXIT
trap 'exit 130' INT TERM

bash "$repo/scripts/make-demo-certificates.sh" "$certificates"
"$service" --port 0 --data "$repo/tools/demo_service/data" \
    --change-every "${CORVANE_DEMO_CHANGE_EVERY:-120}" \
    --tls-cert "$certificates/server.pem" --tls-key "$certificates/server.key" --tls-blog 12 \
    >"$service_output" 2>&1 &
service_pid=$!

port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$service_output")
    [ -n "$port" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
done
https_port=$(sed -n 's/^https on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$service_output")
if [ -z "$port" ] || [ -z "$https_port" ]; then
    echo "demo: the demo service did not start:" >&2
    cat "$service_output" >&2
    exit 1
fi

cat <<EOF
demo: service on http://127.0.0.1:$port (feeds under /feeds/), working directory demo/
  Blog 12 "Morning Notes" has its feed on https://localhost:$https_port/, with a
  certificate made for this run and trusted by this corvane alone (SSL_CERT_FILE).
  Press "开始沙发" to start. The account is "demo" (demo/user.txt; "blocked" is refused).
  After each blog corvane waits the request interval, at least 1 minute in the
  window (0 in config.xml would poll back to back), so the first round shows
  one note a minute for each of the 8 blogs. From the second round on the
  blogs answer "访问过。跳过！", except blog 11 "小王的技术博客", which gets a new
  article every ${CORVANE_DEMO_CHANGE_EVERY:-120} s and so a new note on each visit.
  Add "广告" to the filter list to see "标题过渡。被跳过！"; choose "中文" or
  "英文" to see the language filter; block a blog in its note to see
  "屏蔽过滤。被跳过！". Close the window to end the demo.
EOF

# The demo service lives on this machine; a proxy the user has set (corvane
# follows http_proxy and the like as curl does) could not reach it.
demo_no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}${NO_PROXY:+,$NO_PROXY}"

status=0
(cd "$workdir" && SSL_CERT_FILE="$certificates/ca.pem" CORVANE_SERVICE_HOST="127.0.0.1:$port" \
    no_proxy="$demo_no_proxy" exec "$corvane") \
    || status=$?
exit "$status"
