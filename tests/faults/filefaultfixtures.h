#pragma once

// Fixtures of the file fault tests: a stretch of code run without root's
// rights, and a tiny tmpfs that can be filled to the last byte.

#include "tests/support/withoutrootrights.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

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
        m_mounted = QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint }) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted && QProcess::execute("umount", { m_mountPoint }) != 0)
            QProcess::execute("umount", { "-l", m_mountPoint });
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
        while (filler.write(page) == page.size()) { }
        while (filler.write("f", 1) == 1) { }
    }

private:
    QString m_mountPoint;
    bool m_mounted = false;
};
