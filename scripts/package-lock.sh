# Sourced by scripts/install-deps.sh: waits for Debian's package locks before
# apt-get runs. Right after boot unattended-upgrades or PackageKit often holds
# them for minutes, and apt-get without a wait fails at once ("Unable to
# acquire the dpkg frontend lock"). The wait is said, is bounded, and when the
# bound runs out the error names the process that holds the lock.
#
# The holder is read from /proc/locks, which lists flock and POSIX (fcntl)
# locks alike with the locked file's device and inode: dpkg and apt take POSIX
# locks, which probing with flock(1) would not see, and fuser or lsof need not
# be installed.
#
# Environment:
#   CORVANE_PACKAGE_LOCKS         the lock files, blank-separated (default:
#                                 dpkg's, the package lists' and the archives')
#   CORVANE_PACKAGE_LOCK_TIMEOUT  seconds to wait in all (default 1200)

package_lock_files() {
    echo "${CORVANE_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
}

package_lock_timeout() {
    echo "${CORVANE_PACKAGE_LOCK_TIMEOUT:-1200}"
}

# package_lock_holder <file>: prints "name (pid N)" of a process that holds a
# lock on the file, or nothing when it is free (or does not exist yet).
package_lock_holder() {
    local file=$1 major minor inode pid name
    [ -e "$file" ] || return 0
    read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$file") || return 0
    # /proc/locks: "1: POSIX  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a
    # waiter's line has "->" after the number and is no holder.
    pid=$(awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
        '$2 != "->" && $6 == id { print $5; exit }' /proc/locks 2>/dev/null)
    [ -n "$pid" ] || return 0
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name="a process that has ended"
    echo "$name (pid $pid)"
}

# wait_for_package_locks: returns once no lock file is held, saying once that
# it waits and for whom; fails naming the holder when the bound runs out.
# Prints nothing when nothing holds a lock.
wait_for_package_locks() {
    local timeout started holder file said=""
    timeout=$(package_lock_timeout)
    started=$SECONDS
    while :; do
        holder=""
        for file in $(package_lock_files); do
            holder=$(package_lock_holder "$file")
            [ -z "$holder" ] || break
        done
        [ -n "$holder" ] || return 0
        if ((SECONDS - started >= timeout)); then
            echo "install-deps: the package lock $file is still held by $holder after $timeout s; giving up (let that install finish, or stop it, then run this again)" >&2
            return 1
        fi
        if [ "$said" != "$file $holder" ]; then
            echo "install-deps: waiting for the package lock $file, held by $holder (up to $timeout s in all)"
            said="$file $holder"
        fi
        sleep 1
    done
}

# What apt-get itself waits, once the locks were free: the rest of the bound,
# for a holder that takes a lock between the check and apt-get's start.
package_lock_remaining() {
    local left=$(($(package_lock_timeout) - SECONDS))
    echo $((left > 60 ? left : 60))
}
