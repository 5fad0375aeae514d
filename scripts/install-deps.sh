#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and run.
# Idempotent: packages already present are left alone, and the package index is
# refreshed once, only when something is missing.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  libboost-dev libssl-dev libexpat1-dev libpsl-dev
  # runtime: CJK font for the Chinese texts, the offscreen/X11 platform plugins,
  # and a media backend for the note's sound
  fonts-noto-cjk qt6-qpa-plugins libqt6multimedia6 gstreamer1.0-plugins-base
  # runtime: the trust store for https feeds; the demo makes its certificates
  # with the openssl command; the system's public suffix list, which the
  # cookie store prefers when it is newer than libpsl's built-in one
  ca-certificates openssl publicsuffix
  # tests and tooling: a real X server for screenshots, benchmarks, fuzzing
  # (clang and libclang-rt-dev are the release's default clang and its
  # sanitizer runtime: clang 14 on Debian 12, clang 19 on Debian 13), and a
  # Debian 13 root for scripts/check-debian13.sh
  xvfb xauth x11-utils xdotool imagemagick libbenchmark-dev clang libclang-rt-dev clang-format
  locales procps time curl debootstrap
  # desktop services the tests start themselves: a private D-Bus session bus
  # (D-Bus tray), a headless Wayland compositor with XWayland, and Qt's
  # Wayland platform, which Qt would pick there if the note did not ask for X11
  dbus-daemon weston xwayland qt6-wayland
  # packaging: the .deb (dpkg-shlibdeps, file) and the checks of the desktop
  # entry and the AppStream metainfo
  dpkg-dev file desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A GBK locale lets the state-file tests prove that unmarked files are decoded
# in the locale's code page, not assumed to be UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.gbk$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i zh_CN -f GBK zh_CN.GBK 2>/dev/null || true
fi
