// Locks around a shared file's read, change and save on a POSIX system:
// flock on a lock file beside it.

#include "platform/core.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// How long a waiting taker sleeps between two tries. A holder keeps the lock
// for one small read and write, so a waiter gets it at its next try or so.
constexpr long retryNanoseconds = 5 * 1000 * 1000;

qint64 monotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

FileLock FileLock::take(const QByteArray &nativePath, int patienceMs)
{
    // Close-on-exec: a note started while corvane holds the lock must not
    // inherit it and keep it for its whole life.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    // Tried without blocking, again and again until the patience is spent: a
    // blocking flock could wait for ever on a holder that never lets go.
    const qint64 giveUpAt = monotonicMs() + patienceMs;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return FileLock(LockedDescriptor(fd));
        if ((errno != EWOULDBLOCK && errno != EINTR) || monotonicMs() >= giveUpAt)
            break;
        const timespec pause { 0, retryNanoseconds };
        ::nanosleep(&pause, nullptr);
    }
    ::close(fd);
    return {};
}

} // namespace platform
