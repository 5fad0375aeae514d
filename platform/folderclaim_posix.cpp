// The claim on a working folder on a POSIX system: flock on a lock file in
// the folder, which the kernel drops when the holding process ends in any way.

#include "platform/core.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int openLockFile(const QByteArray &path)
{
    // Close-on-exec, so that a note the program starts does not inherit the
    // lock and keep the folder claimed after the program has gone. No link is
    // followed: in a folder others may write, a link planted under the lock
    // file's name must not make us create or lock a file elsewhere.
    int fd;
    do
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    while (fd < 0 && errno == EINTR);
    // A folder the user may read but not write still has its lock file from
    // an earlier run, and a lock needs no write access.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        const int openError = errno;
        do
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT)
            errno = openError;
    }
    return fd;
}

} // namespace

FolderClaimOutcome FolderClaim::take(const QByteArray &nativeLockPath)
{
    const int fd = openLockFile(nativeLockPath);
    if (fd < 0) {
        const int error = errno;
        return SystemFailure { systemErrorText(error), error == ENOENT };
    }
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return FolderClaim(LockedDescriptor(fd));
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return FolderClaimedElsewhere {};
    return SystemFailure { systemErrorText(error) };
}

} // namespace platform
