#pragma once

// Fixtures of the file fault tests: a stretch of code run without root's
// rights, and a tiny tmpfs that can be filled to the last byte.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Permissions do not stop root, so a refusal needs the user dropped to
// "nobody" for a while: the real user as well as the effective one, since
// some checks ask with the real user's rights (access()). Root stays the
// saved user, so the way back is open. Not root in the first place: nothing
// to do.
class WithoutRootRights {
public:
    WithoutRootRights()
    {
        if (::geteuid() != 0)
            return;
        m_dropped = ::setresuid(nobody, nobody, 0) == 0;
        m_failed = !m_dropped;
    }
    ~WithoutRootRights()
    {
        if (m_dropped && ::setresuid(0, 0, 0) != 0)
            qFatal("cannot return to root");
    }
    WithoutRootRights(const WithoutRootRights &) = delete;
    WithoutRootRights &operator=(const WithoutRootRights &) = delete;

    bool failed() const { return m_failed; }

private:
    static constexpr uid_t nobody = 65534;
    bool m_dropped = false;
    bool m_failed = false;
};

inline void setMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A 64 KiB tmpfs mounted on a folder for the life of the object; unmounted
// in the destructor, so also when a check fails half way. Needs root and a
// system that lets the test mount; isMounted() tells whether it worked.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const QString &mountPoint) : m_mountPoint(mountPoint)
    {
        if (::geteuid() != 0 || !QDir().mkpath(mountPoint))
            return;
        m_mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint}) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted && QProcess::execute("umount", {m_mountPoint}) != 0)
            QProcess::execute("umount", {"-l", m_mountPoint});
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isMounted() const { return m_mounted; }

    // Writes a filler file until not one more byte fits.
    void fill() const
    {
        QFile filler(m_mountPoint + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};
