#!/usr/bin/env bash
# Installs the Debian packages the project needs.
#
# Usage: scripts/install-deps.sh [run|package|test]
#   run      what building and running the two programs needs (scripts/demo.sh)
#   package  what building the programs and their Debian package needs
#            (scripts/package.sh)
#   test     everything: the above and what the tests, benchmarks, fuzzing
#            and CI use (the default)
#
# Idempotent: packages already present are left alone, and the package index is
# refreshed once, only when something is missing. Every apt-get waits its turn
# for the package locks (scripts/package-lock.sh).
set -euo pipefail
here=$(dirname "$0")
. "$here/package-lock.sh"

profile=${1:-test}
case $profile in
run | package | test) ;;
*)
  echo "usage: scripts/install-deps.sh [run|package|test]" >&2
  exit 2
  ;;
esac

packages=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  libboost-dev libssl-dev libexpat1-dev libpsl-dev zlib1g-dev libbrotli-dev
  # the user's idle time and the active window on X11, read through Qt's X
  # connection; the manual pages (scdoc), which every build makes
  libxcb1-dev libxcb-screensaver0-dev scdoc
  # the desktop's proxy settings: libproxy's header at build time; the
  # library itself is opened at run time, at the first request
  libproxy-dev
  # GIO, through which a waiting note reads GNOME's do-not-disturb switch
  libglib2.0-dev
)

runtime_packages=(
  # runtime: CJK font for the Chinese texts, the offscreen/X11 platform plugins,
  # and a media backend for the note's sound
  fonts-noto-cjk qt6-qpa-plugins libqt6multimedia6 gstreamer1.0-plugins-base
  # runtime: QtNetwork, whose NetworkManager plugin tells the network's state
  libqt6network6
  # runtime: the trust store for https feeds; the demo makes its certificates
  # with the openssl command; the system's public suffix list, which the
  # cookie store prefers when it is newer than libpsl's built-in one
  ca-certificates openssl publicsuffix
  # the demo's virtual X server, where it runs without a display
  xvfb xauth
)

# The .deb: dpkg-shlibdeps and dpkg-buildflags, and file, with which CPack
# finds the binaries whose libraries dpkg-shlibdeps reads.
package_packages=(dpkg-dev file)

test_packages=(
  # tests and tooling: a real X server for screenshots, fuzzing (clang and
  # libclang-rt-dev are the release's default clang and its sanitizer
  # runtime: clang 14 on Debian 12, clang 19 on Debian 13), and a Debian 13
  # root for scripts/check-debian13.sh
  x11-utils xdotool imagemagick clang libclang-rt-dev clang-format
  locales procps time curl debootstrap
  # the package-lock test takes dpkg's kind of lock (fcntl) through Python
  python3
  # a compiler cache: the packager's build and the Debian 13 run rebuild what
  # an earlier build already compiled
  ccache
  # desktop services the tests start themselves: a private D-Bus session bus
  # (D-Bus tray) and dbus-send, which asks it whether it answers yet, a
  # headless Wayland compositor with XWayland, and Qt's Wayland platform,
  # which Qt would pick there if the note did not ask for X11
  dbus-daemon dbus-bin weston xwayland qt6-wayland
  # a window manager for the notes under Xvfb: frames, places, full screen
  openbox
  # the accessibility bus and registry a screen reader talks to the note through
  at-spi2-core
  # GNOME's do-not-disturb switch, which the note tests read through gsettings
  libglib2.0-bin gsettings-desktop-schemas
  # Debian's check of the package (lintian) and the checks of the desktop
  # entry and the AppStream metainfo
  lintian desktop-file-utils appstream
)

# Debian 13 and later: LayerShellQt for Qt 6, with which notes are layer
# surfaces on Wayland, and headless sway with grim to test them. Debian 12's
# LayerShellQt is built for Qt 5 and would not be used.
. /etc/os-release
if [ "${VERSION_ID%%.*}" -ge 13 ] 2>/dev/null; then
  packages+=(liblayershellqtinterface-dev libwayland-dev)
  test_packages+=(sway grim)
fi

case $profile in
run) packages+=("${runtime_packages[@]}") ;;
package) packages+=("${package_packages[@]}") ;;
test) packages+=("${runtime_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

if ((${#missing[@]})); then
  package_apt_get update
  package_apt_get install -y --no-install-recommends "${missing[@]}"
fi

# GNOME's and KDE's proxy settings: libproxy 0.4 (Debian 12) reads them
# through plug-in packages, 0.5 (Debian 13) by itself and has no such packages.
if [ "$profile" != package ]; then
  for plugin in libproxy1-plugin-gsettings libproxy1-plugin-kconfig; do
    if apt-cache show "$plugin" >/dev/null 2>&1 \
      && ! dpkg-query -W -f='${Status}' "$plugin" 2>/dev/null | grep -q 'install ok installed'; then
      package_apt_get install -y --no-install-recommends "$plugin"
    fi
  done
fi

# A GBK locale lets the state-file tests prove that unmarked files are decoded
# in the locale's code page, not assumed to be UTF-8. Only the tests need it.
if [ "$profile" = test ] && ! locale -a 2>/dev/null | grep -qi '^zh_CN\.gbk$'; then
  $SUDO localedef -i zh_CN -f GBK zh_CN.GBK 2>/dev/null || true
fi
