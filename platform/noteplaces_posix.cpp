// The notes' places on a POSIX system: one lock file per place, held with
// flock, which the kernel drops when the holding process ends in any way.

#include "platform/core.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// A folder the notes may keep their locks in: a real folder (not a link to
// one), the user's, that they can write, and, when others could reach the
// place it sits in, closed to them.
bool isUsableFolder(const QByteArray &path, bool mustBePrivate)
{
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (status.st_uid != ::geteuid())
        return false;
    if (mustBePrivate && (status.st_mode & 077) != 0)
        return false;
    return ::access(path.constData(), W_OK | X_OK) == 0;
}

bool makeOrFindFolder(const QByteArray &path, bool mustBePrivate)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isUsableFolder(path, mustBePrivate);
}

} // namespace

QString notePlaceFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const QByteArray inRuntime = runtime + "/corvane";
        if (makeOrFindFolder(inRuntime, false))
            return QFile::decodeName(inRuntime);
    }
    // /tmp is everyone's: a folder there that someone else made first, or
    // opened to others, is not taken over.
    const QByteArray ownInTmp = "/tmp/corvane-" + QByteArray::number(::geteuid());
    if (makeOrFindFolder(ownInTmp, true))
        return QFile::decodeName(ownInTmp);
    return {};
}

NotePlaceHold NotePlaceHold::lowestFree(int count)
{
    const QString folder = notePlaceFolder();
    if (folder.isEmpty())
        return {};
    for (int place = 0; place < count; ++place) {
        const QByteArray path = QFile::encodeName(folder) + "/place-" + QByteArray::number(place) + ".lock";
        // Close-on-exec, so that a browser the note starts does not inherit
        // the lock and keep the place after the note has gone.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return {};
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked == 0)
            return NotePlaceHold(fd, place);
        ::close(fd);
    }
    return {};
}

NotePlaceHold::~NotePlaceHold()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

NotePlaceHold::NotePlaceHold(NotePlaceHold &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_place(std::exchange(other.m_place, -1))
{
}

NotePlaceHold &NotePlaceHold::operator=(NotePlaceHold &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_place = std::exchange(other.m_place, -1);
    }
    return *this;
}

} // namespace platform
