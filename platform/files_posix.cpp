// Files on a POSIX system: the few calls the state files make beyond what
// Qt's file classes say precisely enough (a whole read with the system's own
// reason for a failure, what a rename may replace, the working folder).

#include "platform.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

SystemFailure failureOf(int error)
{
    return SystemFailure { systemErrorText(error), error == ENOENT };
}

} // namespace

EntryKind entryKind(const QByteArray &nativePath)
{
    struct stat status { };
    if (::stat(nativePath.constData(), &status) != 0)
        return EntryKind::None;
    return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

std::variant<QByteArray, SystemFailure> readWholeFile(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failureOf(errno);

    QByteArray bytes;
    struct stat status { };
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        bytes.reserve(qsizetype(status.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            bytes.append(chunk, qsizetype(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return failureOf(error);
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<QString> whyNotReplaceable(const QByteArray &nativePath)
{
    struct stat status { };
    if (::stat(nativePath.constData(), &status) != 0)
        return std::nullopt;
    if (S_ISDIR(status.st_mode))
        return systemErrorText(EISDIR);
    // The effective ids decide, as they do for the write that follows.
    if (::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) != 0)
        return systemErrorText(errno);
    return std::nullopt;
}

std::variant<QString, SystemFailure> currentFolder()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return failureOf(errno);
        buffer.resize(buffer.size() * 2);
    }
    return QFile::decodeName(buffer.data());
}

} // namespace platform
