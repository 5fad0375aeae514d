#!/usr/bin/env bash
# Prints the Debian package mirror this machine's APT uses, so that a script
# that fetches from Debian (check-debian13.sh) goes where the machine's own
# packages come from: a local or company mirror when there is one, since the
# machine may reach nothing else. Reads the one-line format of
# sources.list and sources.list.d/*.list and the deb822 format of
# sources.list.d/*.sources, and takes the first enabled "deb" entry for the
# machine's own release (its codename, not -updates or -security) with the
# "main" component. Prints http://deb.debian.org/debian when there is none.
#
# Usage: scripts/debian-mirror.sh [apt-folder (default /etc/apt)] [codename]
set -euo pipefail

apt_dir=${1:-/etc/apt}
codename=${2:-}
fallback=http://deb.debian.org/debian

if [ -z "$codename" ] && [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
fi

# One-line entries: deb [options] uri suite component...
from_list() {
    awk -v want="$codename" '
        { sub(/#.*/, "") }
        $1 != "deb" { next }
        {
            i = 2
            if ($i ~ /^\[/) {
                while (i <= NF && $i !~ /\]$/) i++
                i++
            }
            uri = $i; suite = $(i + 1)
            for (c = i + 2; c <= NF; c++)
                if ($c == "main" && (want == "" || suite == want)) { print uri; exit }
        }' "$1"
}

# deb822 stanzas, separated by blank lines; field names are case-insensitive.
# awk runs END after an exit too, so the last stanza is weighed there only when
# no earlier one printed: the address is printed once.
from_sources() {
    awk -v want="$codename" '
        function reset() { types = ""; uris = ""; suites = ""; comps = ""; enabled = "yes" }
        function emit(   t, n, ts, us, ss, cs, i, j, k, hasdeb, hasmain) {
            n = split(types, ts, /[ \t]+/); hasdeb = 0
            for (i = 1; i <= n; i++) if (ts[i] == "deb") hasdeb = 1
            n = split(comps, cs, /[ \t]+/); hasmain = 0
            for (i = 1; i <= n; i++) if (cs[i] == "main") hasmain = 1
            if (!hasdeb || !hasmain || tolower(enabled) == "no") return 0
            n = split(suites, ss, /[ \t]+/)
            for (j = 1; j <= n; j++) {
                if (want != "" && ss[j] != want) continue
                split(uris, us, /[ \t]+/)
                for (k = 1; k in us; k++) if (us[k] != "") { print us[k]; return 1 }
            }
            return 0
        }
        BEGIN { reset(); printed = 0 }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { if (emit()) { printed = 1; exit } reset(); next }
        {
            line = $0
            name = tolower(line); sub(/:.*/, "", name)
            value = line; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
            if (name == "types") types = value
            else if (name == "uris") uris = value
            else if (name == "suites") suites = value
            else if (name == "components") comps = value
            else if (name == "enabled") enabled = value
        }
        END { if (!printed) emit() }' "$1"
}

found=""
files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
done
for f in "${files[@]}"; do
    case $f in
    *.sources) found=$(from_sources "$f") ;;
    *) found=$(from_list "$f") ;;
    esac
    found=${found%/}
    # One address or none: anything with a blank or a line break in it is no
    # address, and the next file is read instead.
    case $found in
    *[[:space:]]*) found="" ;;
    http://* | https://* | file:/*) break ;;
    *) found="" ;;
    esac
done
echo "${found:-$fallback}"
