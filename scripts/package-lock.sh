# Sourced by scripts/install-deps.sh: apt-get that waits its turn for Debian's
# package locks. Right after boot unattended-upgrades or PackageKit often holds
# them for minutes, and apt-get without a wait fails at once.
#
# apt waits for dpkg's own locks by itself (DPkg::Lock::Timeout), says so and
# names the holder; that wait is given what is left of the bound. What apt does
# not wait for is the lock of the package lists (apt-get update) and that of the
# downloaded archives, which apt's daily timer holds alone while it refreshes
# the lists and fetches upgrades: there apt-get fails at once, naming the
# holder. Only such a failure is tried again here, until the bound runs out;
# any other failure ends the run at once.
#
# Environment:
#   CORVANE_PACKAGE_LOCK_TIMEOUT  seconds to wait in all (default 1200)
#   SUDO                          the command apt-get runs under (install-deps.sh
#                                 sets it to sudo for a user other than root)

package_lock_timeout() {
    echo "${CORVANE_PACKAGE_LOCK_TIMEOUT:-1200}"
}

# package_lock_in <file>: the lock file of the lists or the archives that an
# apt-get run's messages (in <file>) say it could not take, or nothing. apt's
# message is translated, but names the lock by its path in every language.
package_lock_in() {
    local lists archives lock
    eval "$(apt-config shell lists Dir::State::Lists/d archives Dir::Cache::Archives/d)"
    for lock in "${lists}lock" "${archives}lock"; do
        if grep -qF -- "$lock" "$1"; then
            echo "$lock"
            return
        fi
    done
}

# package_apt_get <apt-get arguments>: apt-get, waiting up to the bound (from
# the first call on) for the package locks. The first attempt shows apt's
# output as it comes; later attempts, every few seconds, stay quiet while they
# fail on a lock, so that a long wait is not a screenful of the same lines,
# and show their output once they get further.
package_apt_get() {
    local - timeout left status lock messages said=""
    set -o pipefail
    timeout=$(package_lock_timeout)
    : "${corvane_package_lock_started:=$SECONDS}"
    messages=$(mktemp)
    while :; do
        left=$((timeout - (SECONDS - corvane_package_lock_started)))
        ((left > 0)) || left=0
        status=0
        if [ -z "$said" ]; then
            { ${SUDO:-} apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>&1 >&3 | tee "$messages" >&2; } 3>&1 || status=$?
        else
            ${SUDO:-} apt-get -o DPkg::Lock::Timeout="$left" "$@" >"$messages" 2>&1 || status=$?
        fi
        lock=""
        [ "$status" -eq 0 ] || lock=$(package_lock_in "$messages")
        if [ -z "$lock" ]; then
            [ -z "$said" ] || cat "$messages"
            rm -f "$messages"
            return "$status"
        fi
        if ((left == 0)); then
            cat "$messages" >&2
            echo "install-deps: the package lock $lock is still held after $timeout s; giving up (let that install finish, or stop it, then run this again)" >&2
            rm -f "$messages"
            return "$status"
        fi
        if [ -z "$said" ]; then
            echo "install-deps: waiting for the package lock $lock (up to $timeout s in all)" >&2
            said=yes
        fi
        sleep 2
    done
}
