#!/usr/bin/env bash
# Starts the demo service on a free port and checks its answers with curl:
# the account check, the next blog and its wrap-around, a feed, the changing
# blog, blog 12's feed over https, the feedback page and the failures.
# Usage: demo_service_test.sh <binary> <data folder>
set -uo pipefail

service=$1
data=$2
work=$(mktemp -d)
pid=""
failures=0

cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect_in <what> <needle> <haystack>
expect_in() {
    case "$3" in
    *"$2"*) ;;
    *) fail "$1: expected to find '$2' in: $3" ;;
    esac
}

post() {
    curl -s --max-time 5 --http1.0 -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$1" "$base/corvane/main.php"
}

fetch() {
    curl -s --max-time 5 "$base$1"
}

status_of() {
    curl -s --max-time 5 -o /dev/null -w '%{http_code}' "$@"
}

bash "$(dirname "$0")/../../scripts/make-demo-certificates.sh" "$work/tls" || { echo "FAIL: no certificates"; exit 1; }
"$service" --port 0 --data "$data" --change-every 1 \
    --tls-cert "$work/tls/server.pem" --tls-key "$work/tls/server.key" --tls-blog 12 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/out")
if [ -z "$port" ]; then
    echo "FAIL: the service did not report its port"
    cat "$work/out" "$work/err"
    exit 1
fi
base="http://127.0.0.1:$port"
https_port=$(sed -n 's/^https on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/out")
[ -n "$https_port" ] || fail "the service did not report its https port"

# Account check: welcome, the "+" kept as a plus, %20 as a blank.
answer=$(post 'action=account&account=de+mo%20x')
expect_in "welcome" '<result><message>欢迎，de+mo x！账户有效。</message></result>' "$answer"
expect_in "empty account" '<error>账户不存在</error>' "$(post 'action=account&account=')"
expect_in "refused account" '<error>账户已停用</error>' "$(post 'action=account&account=blocked')"
expect_in "missing account" '<error>参数错误</error>' "$(post 'action=account')"
expect_in "unknown action" '<error>参数错误</error>' "$(post 'action=delete&account=demo')"
expect_in "markup in account" '欢迎，&lt;b&gt;&amp;！' "$(post 'action=account&account=%3Cb%3E%26')"

# Next blog: the one after the position, wrapping round after the last.
first=$(post 'action=get&position=0&account=demo')
expect_in "first blog" '<name><![CDATA[小王的技术博客]]></name><id>11</id>' "$first"
expect_in "feed address" "<rss_url>$base/feeds/11.xml</rss_url>" "$first"
expect_in "second blog" '<id>12</id>' "$(post 'action=get&position=11&account=demo')"
expect_in "wrap around" '<id>11</id>' "$(post 'action=get&position=18&account=demo')"
expect_in "bad position" '<error>参数错误</error>' "$(post 'action=get&position=1x&account=demo')"
expect_in "get refused" '<error>账户已停用</error>' "$(post 'action=get&position=0&account=blocked')"

# Feeds: RSS 2.0 with three items; blog 11 gets a new newest item as time
# goes by (pace of one second here), blog 12 stays as it is.
feed_headers=$(curl -s --max-time 5 -D - -o "$work/feed12" "$base/feeds/12.xml")
expect_in "feed type" 'Content-Type: application/rss+xml; charset=utf-8' "$feed_headers"
[ "$(grep -c '<item>' "$work/feed12")" -eq 3 ] || fail "feed 12 should hold three items"
expect_in "escaped title" '<title>Tomato &amp; basil soup</title>' "$(fetch /feeds/14.xml)"
before=$(fetch /feeds/11.xml)
sleep 2.2
after=$(fetch /feeds/11.xml)
[ "$before" != "$after" ] || fail "blog 11 should have a new newest article after two seconds"
expect_in "changing title" '<title>每日一技（第 ' "$after"
[ "$(fetch /feeds/12.xml)" = "$(cat "$work/feed12")" ] || fail "blog 12 should not change"

# https: blog 12's feed address names the https port; a client that trusts
# the run's authority reads the feed there, one that does not is refused.
secure_url="https://localhost:$https_port/feeds/12.xml"
expect_in "https feed address" "<rss_url>$secure_url</rss_url>" "$(post 'action=get&position=11&account=demo')"
[ "$(curl -s --max-time 5 --cacert "$work/tls/ca.pem" "$secure_url")" = "$(cat "$work/feed12")" ] \
    || fail "the https feed should be blog 12's feed"
curl -s --max-time 5 -o /dev/null "$secure_url" && fail "a client without the authority should refuse the certificate"

# Feedback page, with the id shown escaped.
page=$(fetch '/corvane/feedback.php?id=%3Ci%3E11&account=demo')
expect_in "feedback" '感谢反馈' "$page"
expect_in "feedback id" '&lt;i&gt;11' "$page"

# Everything else is not found; oversized bodies are refused; the service lives on.
[ "$(status_of "$base/feeds/99.xml")" = 404 ] || fail "unknown feed should be 404"
[ "$(status_of "$base/")" = 404 ] || fail "/ should be 404"
[ "$(status_of "$base/corvane/main.php")" = 404 ] || fail "GET of the script should be 404"
head -c 200000 /dev/zero | tr '\0' a >"$work/big"
[ "$(status_of --data-binary @"$work/big" "$base/corvane/main.php")" = 413 ] || fail "oversized body should be 413"
expect_in "still serving" '<id>11</id>' "$(post 'action=get&position=0&account=demo')"

exit $((failures > 0))
