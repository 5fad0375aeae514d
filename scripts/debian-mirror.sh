#!/usr/bin/env bash
# Prints the Debian package mirror this machine's APT uses, so that a script
# that fetches from Debian (check-debian13.sh) goes where the machine's own
# packages come from: a local or company mirror when there is one, since the
# machine may reach nothing else. apt itself reads the sources (the one-line
# and the deb822 formats, disabled entries, options) and lists its index
# targets; of those, the first "deb" one of the machine's own release (its
# codename, not -updates or -security) with the "main" component is taken.
# Prints http://deb.debian.org/debian when there is none.
#
# Usage: scripts/debian-mirror.sh [apt-folder (default /etc/apt)] [codename]
set -euo pipefail

apt_dir=${1:-/etc/apt}
codename=${2:-}
fallback=http://deb.debian.org/debian

if [ -z "$codename" ] && [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi

found=""
filters=('Component: main' 'Target-Of: deb')
[ -z "$codename" ] || filters+=("Release: $codename")
while read -r address; do
    address=${address%/}
    case $address in
    http://* | https://* | file:/*)
        found=$address
        break
        ;;
    esac
done < <(apt-get -o Dir::Etc="$apt_dir" indextargets --no-release-info --format '$(REPO_URI)' \
    "${filters[@]}" 2>/dev/null || true)
echo "${found:-$fallback}"
