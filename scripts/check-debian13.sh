#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) on Debian 13 "trixie":
# makes a trixie root with debootstrap from the Debian mirror this machine's
# APT uses (scripts/debian-mirror.sh; so it works behind a local mirror),
# copies the working tree into it and runs the command there through chroot.
# Needs root.
#
# Usage: scripts/check-debian13.sh [--prepare]
#   --prepare  only make the root and install the project's packages in it
#              (scripts/install-deps.sh), then stop. CI runs this in the
#              background while the host builds: fetching and unpacking
#              packages waits on the mirror and the disk more than on the
#              processors, which the builds keep busy.
#
# The root is kept between runs (with its installed packages and a compiler
# cache) under CORVANE_DEBIAN13_CACHE, default /var/cache/corvane-debian13.
# A marker file is written only once the root is complete, so a root left
# half made by an interrupted run is thrown away and made anew. The working
# tree is copied afresh every time and built from scratch.
#
# Environment:
#   CORVANE_DEBIAN13_CACHE  folder of the cached root
#   CORVANE_DEBIAN_MIRROR   package mirror (default: the machine's own, else
#                           http://deb.debian.org/debian); it must carry trixie
#   CORVANE_CORPORA_DIR     real-world feeds for the feed tests, copied in when
#                           set (default ../shared/corpora beside the tree)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

prepare_only=false
case ${1:-} in
"") ;;
--prepare) prepare_only=true ;;
*)
    echo "usage: scripts/check-debian13.sh [--prepare]" >&2
    exit 2
    ;;
esac

cache=${CORVANE_DEBIAN13_CACHE:-/var/cache/corvane-debian13}
mirror=${CORVANE_DEBIAN_MIRROR:-$(bash scripts/debian-mirror.sh)}
root="$cache/root"
complete_marker="$cache/root-complete"
suite=trixie

fail() {
    echo "check-debian13: $*" >&2
    exit 1
}

# debootstrap takes one address; a value with a blank or a line break in it,
# or of another scheme, would fail deep inside it with a message that names
# none of this.
case $mirror in
*[[:space:]]* | "") fail "the Debian mirror must be a single address, not '$mirror' (CORVANE_DEBIAN_MIRROR, or scripts/debian-mirror.sh)" ;;
http://?* | https://?* | file:/*) ;;
*) fail "the Debian mirror must be an http://, https:// or file:/ address, not '$mirror' (CORVANE_DEBIAN_MIRROR)" ;;
esac

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed (scripts/install-deps.sh installs it)"
command -v chroot >/dev/null || fail "chroot is not installed"

started=$SECONDS
step_started=$SECONDS
step_done() {
    echo "check-debian13: $1 took $((SECONDS - step_started)) s"
    step_started=$SECONDS
}

# Everything mounted below the root, deepest first. A test that mounts
# something of its own and dies leaves it here too.
mounts_below_root() {
    [ -d "$root" ] || return 0
    local real
    real=$(readlink -f "$root")
    findmnt -rn -o TARGET | awk -v r="$real/" 'index($0 "/", r) == 1' | sort -r
}

unmount_all() {
    local target
    while read -r target; do
        [ -n "$target" ] || continue
        umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null ||
            echo "check-debian13: could not unmount $target" >&2
    done < <(mounts_below_root)
}

# A run that was killed may have left its mounts behind; nothing below the
# root may be removed or mounted again while they are there.
unmount_all
if [ -n "$(mounts_below_root)" ]; then
    fail "mounts below $root remain; unmount them by hand"
fi
trap unmount_all EXIT
trap 'exit 130' INT TERM

make_root() {
    echo "check-debian13: making a Debian 13 root in $root from $mirror"
    rm -rf --one-file-system "$root"
    mkdir -p "$cache"
    local log="$cache/debootstrap.log"
    if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1; then
        tail -n 15 "$log" >&2
        fail "debootstrap of Debian 13 from $mirror failed (no network, or a mirror without trixie? CORVANE_DEBIAN_MIRROR names another); the whole log is $log"
    fi
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # A compiler cache in the root makes the fresh build of every later run cheap.
    if ! chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        sh -c 'apt-get update && apt-get install -y --no-install-recommends ccache' >>"$log" 2>&1; then
        tail -n 15 "$log" >&2
        fail "installing into the new Debian 13 root failed (no network, or a broken mirror?); the whole log is $log"
    fi
    date -u +%FT%TZ >"$complete_marker"
}

if [ ! -f "$complete_marker" ] || [ ! -x "$root/usr/bin/apt-get" ]; then
    rm -f "$complete_marker"
    make_root
    step_done "making the root"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The root's own /dev (made by debootstrap) with fresh pseudo-terminals and
# shared memory; nothing of the host's /dev is bound in.
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -sf pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# The tree as git sees it (tracked and new files, not the ignored build
# folders), beside the corpora where the tests look for them.
rm -rf --one-file-system "$root/src"
mkdir -p "$root/src/corvane"
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$root/src/corvane"
corpora=${CORVANE_CORPORA_DIR:-$repo/../shared/corpora}
if ! $prepare_only && [ -d "$corpora" ]; then
    mkdir -p "$root/src/shared"
    cp -a "$corpora" "$root/src/shared/corpora"
fi
step_done "copying the tree"

# run_in_root <command>: runs a shell command in the copied tree in the root.
run_in_root() {
    chroot "$root" /usr/bin/env -i \
        HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
        DEBIAN_FRONTEND=noninteractive \
        CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR=/src \
        CORVANE_CORPORA_DIR=/src/shared/corpora \
        CORVANE_WARNINGS_AS_ERRORS="${CORVANE_WARNINGS_AS_ERRORS:-OFF}" \
        bash -c "cd /src/corvane && $1"
}

if $prepare_only; then
    echo "check-debian13: installing the project's packages in the Debian 13 root"
    run_in_root 'bash scripts/install-deps.sh' ||
        fail "installing the project's packages in the Debian 13 root failed"
    step_done "installing the packages"
    echo "check-debian13: the Debian 13 root is ready after $((SECONDS - started)) s"
    exit 0
fi

echo "check-debian13: running scripts/test.sh in the Debian 13 root"
run_in_root 'echo "Debian $(cat /etc/debian_version)" && bash scripts/test.sh' ||
    fail "the tests failed on Debian 13 (after $((SECONDS - started)) s)"
step_done "building and testing"
echo "check-debian13: passed on Debian 13 in $((SECONDS - started)) s"
