// Files on a POSIX system: the few calls beyond what Qt's file classes say
// precisely enough: a whole read with the system's own reason for a failure,
// what a rename may replace, the working folder, folders and files made
// without ever replacing what is there, and files replaced whole through a
// scratch file whose name says it is ours.

#include "platform/core.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace platform {

namespace {

// Writes the bytes from the offset on; `written` counts what reached the
// file, also when a step fails, so that a failed write in place knows what to
// put back.
bool writeAllAt(int descriptor, const QByteArray &bytes, off_t offset, qsizetype &written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t step
            = ::pwrite(descriptor, bytes.constData() + written, bytes.size() - written, offset + written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return false;
        if (step == 0) {
            errno = EIO; // a write that takes nothing and says nothing
            return false;
        }
        written += step;
    }
    return true;
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    return writeAllAt(descriptor, bytes, 0, written);
}

// The first `length` bytes of an open file, fewer when it is shorter; nullopt
// with errno set when they cannot be read.
std::optional<QByteArray> readStart(int descriptor, qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < length) {
        const ssize_t step = ::pread(descriptor, bytes.data() + got, length - got, got);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return std::nullopt;
        if (step == 0)
            break;
        got += step;
    }
    bytes.truncate(got);
    return bytes;
}

SystemFailure failureOf(int error)
{
    return SystemFailure { systemErrorText(error), error == ENOENT };
}

// A killed writer leaves its scratch file behind, and the programs clear such
// files away at start. So the name carries a mark no user gives a file of
// theirs: six random letters after the target's name, say, would take
// "config.xml.backup" for a leftover. The random part keeps two writers of one
// target apart.
const QByteArray scratchMark = QByteArrayLiteral(".corvane-tmp-");
constexpr int scratchDigits = 12;

// A target whose name is near the system's longest keeps only the start of
// its name in the scratch name, cut between two UTF-8 characters, so that
// every file that can be written can be replaced.
QByteArray scratchPathFor(const QByteArray &nativePath)
{
    const quint64 random = QRandomGenerator::global()->generate64() & 0xffff'ffff'ffffULL;
    const QByteArray suffix = scratchMark + QByteArray::number(random, 16).rightJustified(scratchDigits, '0');
    const qsizetype nameStart = nativePath.lastIndexOf('/') + 1;
    qsizetype cut = std::min(nativePath.size(), nameStart + qsizetype(NAME_MAX) - suffix.size());
    while (cut > nameStart + 1 && cut < nativePath.size() && (nativePath.at(cut) & 0xC0) == 0x80)
        --cut;
    return nativePath.left(cut) + suffix;
}

// A new scratch file beside the target, never one that is there already;
// -1 with errno set when none can be made.
int openScratchFile(const QByteArray &nativePath, mode_t mode, QByteArray &scratch)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        scratch = scratchPathFor(nativePath);
        const int descriptor = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// The file at the end of a chain of links, so that a linked config.xml stays
// a link and the file it names gets the new content. A chain that never ends
// is left as it is, and the write then fails on it.
QByteArray finalTargetOf(const QByteArray &nativePath)
{
    QFileInfo entry(QFile::decodeName(nativePath));
    for (int depth = 0; depth < 128 && entry.isSymLink(); ++depth)
        entry.setFile(entry.symLinkTarget());
    return entry.isSymLink() ? nativePath : QFile::encodeName(entry.filePath());
}

// Where no scratch file can be made, the target itself takes the new bytes.
// Emptying it first would lose the settings or the cursor to a full disk or a
// file size limit, with the error box shown over an empty file. So the space
// is reserved before the first byte changes, the file is cut to length only
// once the whole content is in, and whatever fails puts back the old bytes
// the write covered and the old length. The system's error number, 0 when
// done.
int saveInPlace(const QByteArray &target, const QByteArray &bytes, bool userOnly)
{
    // Read as well as written: the old bytes are what a failure puts back.
    const int descriptor = ::open(target.constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int error = 0;
    struct stat old { };
    std::optional<QByteArray> oldStart;
    if (::fstat(descriptor, &old) != 0)
        error = errno;
    if (error == 0 && !(oldStart = readStart(descriptor, bytes.size())))
        error = errno;
    if (error == 0 && userOnly && ::fchmod(descriptor, 0600) != 0)
        error = errno;
    if (error == 0 && bytes.size() > old.st_size) {
        // Where the file system cannot reserve (EOPNOTSUPP, or EINVAL from
        // some), the write goes ahead all the same: the put-back below still
        // covers its failure.
        error = ::posix_fallocate(descriptor, 0, bytes.size());
        if (error == EOPNOTSUPP || error == EINVAL)
            error = 0;
    }
    qsizetype written = 0;
    if (error == 0 && !writeAllAt(descriptor, bytes, 0, written))
        error = errno;
    if (error == 0 && ::ftruncate(descriptor, bytes.size()) != 0)
        error = errno;
    if (error == 0 && ::fdatasync(descriptor) != 0 && errno != EINVAL)
        error = errno;
    if (error != 0 && oldStart) {
        // Only the bytes that changed go back: they lie in space the file
        // had before, and below a file size limit. The error reported stays
        // the first one.
        qsizetype restored = 0;
        const bool bytesBack = writeAllAt(descriptor, oldStart->left(written), 0, restored);
        const bool lengthBack = ::ftruncate(descriptor, old.st_size) == 0;
        if (bytesBack && lengthBack)
            (void)::fdatasync(descriptor);
    }
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    return error;
}

// A rename is a change of the folder, not of the file, and reaches the disk
// with the folder: until then a power cut can bring the old file back (an old
// cursor costs one repeated note, an old link file likewise). The new content
// is in place for every reader by now, so nothing here is reported: a folder
// that cannot be opened (one the user may write but not read) or synced (a
// file system without that, EINVAL) keeps only the window in which a power
// cut undoes the save, as it was before; and a failed save would be a wrong
// thing to tell a caller whose file has its new content.
void syncFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder
        = slash < 0 ? QByteArrayLiteral(".") : (slash == 0 ? QByteArrayLiteral("/") : path.left(slash));
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    (void)::fsync(descriptor);
    ::close(descriptor);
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
    const int descriptor = openScratchFile(nativePath, 0666, scratch);
    if (descriptor < 0)
        return systemErrorText(errno);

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

std::optional<QString> saveWholeFile(
    const QByteArray &nativePath, const QByteArray &bytes, const SaveOptions &options)
{
    const QByteArray target = finalTargetOf(nativePath);
    if (std::optional<QString> reason = whyNotReplaceable(target))
        return reason;
    struct stat old { };
    const bool replacing = ::stat(target.constData(), &old) == 0;

    // Nobody reads the new content before it has the old file's mode.
    QByteArray scratch;
    const int descriptor = openScratchFile(target, replacing ? 0600 : 0666, scratch);
    if (descriptor < 0 && errno == EACCES && replacing && options.inPlaceWhereFolderRefuses) {
        if (const int error = saveInPlace(target, bytes, options.userOnly))
            return systemErrorText(error);
        return std::nullopt;
    }
    if (descriptor < 0)
        return systemErrorText(errno);

    int error = 0;
    if (options.userOnly) {
        // Also readable again where the old file was not.
        if (::fchmod(descriptor, 0600) != 0)
            error = errno;
    } else if (replacing) {
        // Where the file system has no modes (a FAT stick) the file takes
        // what the system gives it, as a new file would.
        (void)::fchmod(descriptor, old.st_mode & 0777);
    }
    // Every write is checked: the one that finds the disk full must stop the
    // rename, or an empty or cut file would take the old one's place. The data
    // is on disk before the rename, since not every file system orders a
    // rename after the data of the file it names (XFS does not), and there a
    // power cut could leave an empty cursor or link file; the folder is synced
    // after it. Both waits together are a fraction of a millisecond on a quiet
    // disk and several on a busy one, once a cycle, the folder's adding about
    // half again to the file's on ext4; bench_cycle_cost prints them. EINVAL
    // is a file that cannot be synced at all, which has nothing to wait for.
    if (error == 0 && !writeAll(descriptor, bytes))
        error = errno;
    if (error == 0 && ::fdatasync(descriptor) != 0 && errno != EINVAL)
        error = errno;
    if (::close(descriptor) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(scratch.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(scratch.constData());
        return systemErrorText(error);
    }
    syncFolderOf(target);
    return std::nullopt;
}

std::optional<QString> scratchFileTarget(const QString &fileName)
{
    static const QRegularExpression scratchName(QRegularExpression::anchoredPattern(
        QStringLiteral("(.+)%1[0-9a-f]{%2}")
            .arg(QRegularExpression::escape(QString::fromLatin1(scratchMark)))
            .arg(scratchDigits)));
    const QRegularExpressionMatch match = scratchName.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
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
