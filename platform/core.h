#pragma once

// What the programs need of the system itself: text in the system's character
// sets, files and folders, the desktop's proxy settings and the notes' places
// on screen. QtCore only, so that the state files, the web client and the
// engine, which must not load the GUI, can use it. One implementation file
// per platform and concern, chosen by the build; nothing else in the project
// talks to the system directly.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// ---- Text from and for the system ----

// The machine's code page: the character set of the locale that the user's
// environment names (LC_ALL, else LC_CTYPE, else LANG), as the process found
// it at start. Not the current C locale: Qt from 6.5 on switches LC_CTYPE to
// UTF-8 at start-up, whatever the user's files are written in. C and POSIX
// give UTF-8, which agrees with their ASCII on every ASCII byte.
QByteArray ansiCodePageName();

// Decodes bytes in the machine's code page. Bytes the code page has no
// character for become U+FFFD, as a code-page conversion does; the rest of
// the text stays.
QString decodeAnsiCodePageBytes(QByteArrayView bytes);

// Decodes bytes in the character set of the current C locale, the one the C
// library writes its own texts in.
QString decodeLocaleBytes(QByteArrayView bytes);

// The system's description of an errno value.
QString systemErrorText(int errorNumber);

// Decodes bytes in the named character set, each byte it has no character
// for as U+FFFD, every other character kept (a leading U+FEFF too); nullopt
// when the system does not know the name. The name is handed to the system
// as it is, so it must be a plain charset name.
std::optional<QString> decodeCharset(QByteArrayView bytes, const QByteArray &charset);

// Converts bytes in the named character set to UTF-8, all or nothing:
// nullopt when the system does not know the name or when any byte sequence
// has no character in it (or the bytes end inside one). A leading mark is
// converted like any other character. The name is handed to the system as it
// is, so it must be a plain charset name.
std::optional<QByteArray> convertCharsetToUtf8(QByteArrayView bytes, const QByteArray &charset);

// The character each two-byte sequence of `pairs` (taken two bytes at a
// time) stands for in the named character set, one code point per pair: 0
// where the set has no single character for the pair. Empty when the system
// does not know the name. Made for reading a double-byte code page's table
// once, through one converter, rather than opening one per character.
std::vector<char32_t> charactersOfPairs(QByteArrayView pairs, const QByteArray &charset);

// ---- Files ----
// Paths are the system's own (QFile::encodeName of an absolute path).

// How a call to the system failed: its own description, and whether it was
// because the file or folder is not there.
struct SystemFailure {
    QString text;
    bool notFound = false;
};

enum class EntryKind { None, Folder, Other };

// What the path names, links followed.
EntryKind entryKind(const QByteArray &nativePath);

// The whole content of a file.
std::variant<QByteArray, SystemFailure> readWholeFile(const QByteArray &nativePath);

// Why a new file renamed over this path would replace what the user may not
// replace (a folder, a file they may not write), in the system's words;
// nullopt when nothing stands in the way.
std::optional<QString> whyNotReplaceable(const QByteArray &nativePath);

// The current working folder; notFound when it was deleted.
std::variant<QString, SystemFailure> currentFolder();

// Anything at all under the path, a dangling link included.
bool entryExists(const QByteArray &nativePath);

enum class FolderMade { Made, WasThere };
// Makes one folder, its parent being there; the system's reason when it
// cannot.
std::variant<FolderMade, QString> makeFolder(const QByteArray &nativePath);
void removeEmptyFolder(const QByteArray &nativePath);

// Writes a file that does not exist yet, whole or not at all, and never in
// place of an entry that does: one that appears meanwhile (another process
// making the same file) is kept, and that counts as done. The system's reason
// when it cannot.
std::optional<QString> createNewFile(const QByteArray &nativePath, const QByteArray &bytes);

// How saveWholeFile treats the folder and the old file's mode.
struct SaveOptions {
    // In a folder where no new file can be made beside the target (one the
    // user may not write, shared or managed) but the target itself may be
    // read and written, the target is written in place: its space reserved
    // first, the new bytes written over the old, then cut to length and
    // synced. A failure (a full disk, a file size limit) puts the old bytes
    // back, so it leaves the file as it was; but a reader meanwhile, a kill
    // or a power cut may meet a mixture of old and new. Otherwise that folder
    // is a failure, and so is a target missing there.
    bool inPlaceWhereFolderRefuses = false;
    // The file ends up readable and writable by the user alone, whatever
    // the old one's mode; otherwise it keeps the old file's mode (a new file
    // gets 0666 less the umask).
    bool userOnly = false;
};

// Puts `bytes` in place of the file's content whole: a reader sees the old
// content or the new, never a part, a kill or a full disk leaves the old
// file as it was, and a power cut does not leave it empty. The new content
// goes to a scratch file beside the target (see scratchFileTarget), synced,
// and renamed over it; the folder is synced after the rename, so that a power
// cut does not bring the old file back either. That last sync is the only
// step whose failure is not reported, since the new content is in place by
// then; where the folder cannot be opened for reading or the file system
// cannot sync it, a power cut soon after may still bring the old file back.
// A link is followed, and the file it names is replaced. A folder and a file
// the user may not write are refused. The system's reason when it cannot;
// the scratch file is gone then.
std::optional<QString> saveWholeFile(
    const QByteArray &nativePath, const QByteArray &bytes, const SaveOptions &options = {});

// The file our writers fill before it takes its target's place, which a
// killed writer leaves behind, is named for the target with a mark and a
// random part ("config.xml.corvane-tmp-0123456789ab"); saveWholeFile's and
// createNewFile's alike. Given a file name, the target's name when it is
// exactly such a name, else nullopt: what a user named themselves is never
// taken for one.
std::optional<QString> scratchFileTarget(const QString &fileName);

// Makes the folder the working folder; the system's reason when it cannot.
std::optional<QString> enterFolder(const QByteArray &nativePath);

// An open file that carries a lock (flock) taken on it: the system drops the
// lock when the descriptor is closed, so closing it with its holder lets go.
// Only moved, never copied: two holders would close it twice. Holds nothing
// when default-made or moved from.
class LockedDescriptor {
public:
    LockedDescriptor() = default;
    explicit LockedDescriptor(int descriptor) : m_descriptor(descriptor) { }
    ~LockedDescriptor();
    LockedDescriptor(LockedDescriptor &&other) noexcept;
    LockedDescriptor &operator=(LockedDescriptor &&other) noexcept;
    LockedDescriptor(const LockedDescriptor &) = delete;
    LockedDescriptor &operator=(const LockedDescriptor &) = delete;

    bool holds() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

// A lock that processes (and threads) take in turn around a read, change and
// save of a file they share: saveWholeFile renames a new file over the old
// one, so the lock lies on a file of its own beside it, which is never
// removed. The system drops the lock with the process that held it, so a
// writer that crashed or was killed never keeps it.
class FileLock {
public:
    FileLock() = default; // holds nothing

    // Takes the lock on the file (made, 0600, when it is not there), waiting
    // for another holder at most `patienceMs`. Holds nothing when the file
    // cannot be opened or the holder kept it all that time (one stopped
    // with SIGSTOP, say): the caller then goes on without it.
    static FileLock take(const QByteArray &nativePath, int patienceMs);

    bool holds() const { return m_lock.holds(); }

private:
    explicit FileLock(LockedDescriptor lock) : m_lock(std::move(lock)) { }
    LockedDescriptor m_lock;
};

// ---- The desktop's proxy settings ----

// libproxy could not be asked in time: one question of it has hung and
// every instance we may hold is stuck, or the caller's deadline passed while
// the instance it needs was busy. The caller fails closed: this says
// neither "direct" nor a proxy.
struct DesktopProxiesUnanswered {
    QString reason;
};

// The proxies the desktop's settings name for an address (GNOME's or KDE's
// settings, or the PAC script they point to), in the order to try:
// "direct://", "http://host:port", "socks://host:port" and the like. An empty
// list when the desktop says nothing or cannot be asked at all.
using DesktopProxyLookup = std::variant<QStringList, DesktopProxiesUnanswered>;

// libproxy instances we may hold at once. An instance answers one question
// at a time, and one whose question has run past its asker's deadline (a PAC
// server that accepts and never answers) is left to itself; the next
// question goes to a fresh instance. Each stuck one keeps a thread and
// libproxy's settings helper, so past this many, questions go unanswered
// until one of them returns.
inline constexpr int maxDesktopProxyInstances = 4;

// Asks the desktop's settings about an address. Safe from any thread; the
// first call loads what it takes to ask. It can take long (a PAC script
// fetched and run) and cannot be cut short, so callers that must not hang
// ask it on a thread they can walk away from, and say by answerBy when they
// will have walked away: a question that has not returned by then is taken
// for stuck, and a call that cannot start before then gives up unasked.
DesktopProxyLookup desktopProxiesFor(const QUrl &address, std::chrono::steady_clock::time_point answerBy);

// ---- The notes' places on screen ----

// One place in the stack of notes, held by this object: while it lives no
// other holder, in this process or another, gets the same place. The hold is
// a lock the system drops with the process, so a note that crashed or was
// killed never keeps its place, and a lock file it leaves behind is harmless.
class NotePlaceHold {
public:
    NotePlaceHold() = default; // holds nothing
    ~NotePlaceHold();
    NotePlaceHold(NotePlaceHold &&other) noexcept;
    NotePlaceHold &operator=(NotePlaceHold &&other) noexcept;
    NotePlaceHold(const NotePlaceHold &) = delete;
    NotePlaceHold &operator=(const NotePlaceHold &) = delete;

    // The lowest of the places 0 … count − 1 that nobody holds. Holds nothing
    // when all of them are held or no folder for the locks can be used.
    static NotePlaceHold lowestFree(int count);

    bool holds() const { return m_descriptor >= 0; }
    int place() const { return m_place; } // -1 while nothing is held

private:
    NotePlaceHold(int descriptor, int place) : m_descriptor(descriptor), m_place(place) { }
    int m_descriptor = -1;
    int m_place = -1;
};

// A note's turn in the line of notes held back while the desktop wants quiet,
// kept until the note ends. The ticket is a lock file named for the moment it
// was taken, held with a lock the system drops with the process: a note that
// crashed or was killed no longer counts as waiting, and the file it leaves is
// removed by the next note that comes across it. The holder removes its file
// when it lets go.
class NoteWaitTicket {
public:
    NoteWaitTicket() = default; // holds nothing
    ~NoteWaitTicket();
    NoteWaitTicket(NoteWaitTicket &&other) noexcept;
    NoteWaitTicket &operator=(NoteWaitTicket &&other) noexcept;
    NoteWaitTicket(const NoteWaitTicket &) = delete;
    NoteWaitTicket &operator=(const NoteWaitTicket &) = delete;

    // A ticket later than every one taken before it on this machine. Holds
    // nothing when no folder for the locks can be used.
    static NoteWaitTicket take();

    bool holds() const { return m_descriptor >= 0; }
    // How many tickets taken after this one are still held; 0 while nothing
    // is held.
    int heldAfter() const;

private:
    NoteWaitTicket(int descriptor, QByteArray path) : m_descriptor(descriptor), m_path(std::move(path)) { }
    void release();
    int m_descriptor = -1;
    QByteArray m_path;
};

// The program's folder for what lives only as long as the session (locks,
// sockets): "corvane" in the session's runtime folder ($XDG_RUNTIME_DIR),
// else, when that is unset or cannot be written, a folder of the user's own
// under /tmp, made with mode 0700 and used only while it is still the user's
// alone. Other users can reach nothing in it. Empty when neither can be used.
QString runtimeFolder();

// The folder that holds the notes' lock files: the runtime folder. Empty when
// there is none; notes then all take the first place.
QString notePlaceFolder();

// ---- One program per working folder ----

class FolderClaim;
// Another process holds the claim.
struct FolderClaimedElsewhere { };
using FolderClaimOutcome = std::variant<FolderClaim, FolderClaimedElsewhere, SystemFailure>;

// The claim of one running program on its working folder, held by this
// object: while it lives no other process gets it. It is a lock the system
// drops with the process however that ends (a crash, a kill, a power cut), so
// no claim outlives its holder. Programs started by the holder do not inherit
// it.
class FolderClaim {
public:
    FolderClaim() = default; // holds nothing

    // Claims a folder through the lock file at `nativeLockPath`, without
    // waiting, making the file (empty) when it is missing. The file is never
    // removed: it is what every claim on the folder locks, and one removed
    // while another process has it open would let two claims hold at once.
    static FolderClaimOutcome take(const QByteArray &nativeLockPath);

    bool holds() const { return m_lock.holds(); }

private:
    explicit FolderClaim(LockedDescriptor lock) : m_lock(std::move(lock)) { }
    LockedDescriptor m_lock;
};

} // namespace platform
