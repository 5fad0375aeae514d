// Files on a POSIX system: the few calls beyond what Qt's file classes say
// precisely enough: a whole read with the system's own reason for a failure,
// what a rename may replace, the working folder, and folders and files made
// without ever replacing what is there.

#include "platform/core.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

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

bool entryExists(const QByteArray &nativePath)
{
    struct stat status { };
    return ::lstat(nativePath.constData(), &status) == 0;
}

std::variant<FolderMade, QString> makeFolder(const QByteArray &nativePath)
{
    if (::mkdir(nativePath.constData(), 0777) == 0)
        return FolderMade::Made;
    if (errno == EEXIST)
        return FolderMade::WasThere;
    return systemErrorText(errno);
}

void removeEmptyFolder(const QByteArray &nativePath)
{
    ::rmdir(nativePath.constData());
}

std::optional<QString> createNewFile(const QByteArray &nativePath, const QByteArray &bytes)
{
    // The bytes go to a new file beside the target, which is then linked
    // under the final name: a link never replaces an existing entry.
    QByteArray scratch;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        scratch = nativePath + '.' + QByteArray::number(QRandomGenerator::global()->generate()) + ".new";
        descriptor = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return systemErrorText(errno);
    }
    if (descriptor < 0)
        return systemErrorText(EEXIST);

    int error = 0;
    if (!writeAll(descriptor, bytes) || ::fsync(descriptor) != 0)
        error = errno;
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::link(scratch.constData(), nativePath.constData()) != 0 && errno != EEXIST)
        error = errno;
    ::unlink(scratch.constData());
    if (error != 0)
        return systemErrorText(error);
    return std::nullopt;
}

std::optional<QString> enterFolder(const QByteArray &nativePath)
{
    if (::chdir(nativePath.constData()) != 0)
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
