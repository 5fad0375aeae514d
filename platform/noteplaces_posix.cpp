// The notes' places on a POSIX system: one lock file per place, held with
// flock, which the kernel drops when the holding process ends in any way; and
// the line of notes waiting for quiet to end, one lock file per note.

#include "platform/core.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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

// Takes the lock without waiting; false when another open file holds it.
bool lockAtOnce(int descriptor)
{
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

constexpr char ticketPrefix[] = "wait-";
constexpr char ticketSuffix[] = ".lock";

// The ticket's name sorts as it was taken: the time since boot, counted on
// through suspend and never set back, then the process, for two in the same
// nanosecond. A clock that a user or NTP sets would let a new ticket sort
// before older ones.
QByteArray newTicketName()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 nanoseconds = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    return ticketPrefix + QByteArray::number(nanoseconds).rightJustified(20, '0') + '-'
        + QByteArray::number(qint64(::getpid())).rightJustified(10, '0') + ticketSuffix;
}

// Whether a note still holds the ticket. One that nobody holds was left by a
// note that ended without letting go, and is removed while locked, so that no
// note can take it meanwhile (ticket names are never made twice).
bool ticketHeld(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = !lockAtOnce(fd);
    if (!held)
        ::unlink(path.constData());
    ::close(fd);
    return held;
}

} // namespace

QString runtimeFolder()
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

QString notePlaceFolder()
{
    return runtimeFolder();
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
        if (lockAtOnce(fd))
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

NoteWaitTicket NoteWaitTicket::take()
{
    const QString folder = notePlaceFolder();
    if (folder.isEmpty())
        return {};
    // Another note that finds the file before it is locked takes it for one
    // left behind and removes it; the ticket is then taken again, later.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray path = QFile::encodeName(folder) + '/' + newTicketName();
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return {};
        struct stat status { };
        if (lockAtOnce(fd) && ::fstat(fd, &status) == 0 && status.st_nlink > 0)
            return NoteWaitTicket(fd, path);
        ::close(fd);
    }
    return {};
}

int NoteWaitTicket::heldAfter() const
{
    if (!holds())
        return 0;
    const QByteArray folder = m_path.left(m_path.lastIndexOf('/'));
    const QByteArray own = m_path.mid(folder.size() + 1);
    int later = 0;
    const QStringList names = QDir(QFile::decodeName(folder))
                                  .entryList({ QString::fromLatin1(ticketPrefix) + QLatin1Char('*')
                                                 + QLatin1String(ticketSuffix) },
                                      QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    // Earlier tickets are looked at too, though they never count, so that
    // those left behind by notes that crashed go.
    for (const QString &name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        if (encoded != own && ticketHeld(folder + '/' + encoded) && encoded > own)
            ++later;
    }
    return later;
}

void NoteWaitTicket::release()
{
    if (m_descriptor < 0)
        return;
    // Removed while still locked, so no other note mistakes it for one left
    // behind in between.
    ::unlink(m_path.constData());
    ::close(m_descriptor);
    m_descriptor = -1;
    m_path.clear();
}

NoteWaitTicket::~NoteWaitTicket()
{
    release();
}

NoteWaitTicket::NoteWaitTicket(NoteWaitTicket &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::exchange(other.m_path, {}))
{
}

NoteWaitTicket &NoteWaitTicket::operator=(NoteWaitTicket &&other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

} // namespace platform
