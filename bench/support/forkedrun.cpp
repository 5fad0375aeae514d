/*
 * Runs work in a forked child and returns the bytes it produced: the child writes them into a pipe
 * and exits, the parent reads to end of file and then reaps the child, and any failed step yields
 * no result.
 */
#include "bench/support/forkedrun.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return data;
        data.append(buffer, n);
    }
}

} // namespace

std::optional<QByteArray> runInChild(const std::function<QByteArray()> &work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        const bool written = writeAll(fds[1], work());
        ::close(fds[1]);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent's write end must already be closed, or read would never see end of file after the
    // child closes its own.
    const QByteArray figures = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return figures;
}
