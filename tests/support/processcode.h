#pragma once

// The files a running process has loaded as code: those it maps executable.
// A plain look for a name in /proc/PID/maps is not enough, because Qt maps
// every plugin of a folder read-only for a moment to read its metadata while
// it chooses one; only the plugin it then loads is mapped executable.

#include <QFile>
#include <QSet>
#include <QString>

#include <algorithm>

inline QSet<QString> codeFilesOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> files;
    // address perms offset device inode path; only the path holds a '/'.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        const QList<QByteArray> fields = line.left(path).simplified().split(' ');
        if (path > 0 && fields.size() >= 2 && fields.at(1).contains('x'))
            files.insert(QFile::decodeName(line.mid(path)));
    }
    return files;
}

inline bool loadsCode(qint64 pid, QStringView fileNamePart)
{
    const QSet<QString> files = codeFilesOf(pid);
    return std::any_of(files.cbegin(), files.cend(),
        [fileNamePart](const QString &file) { return file.contains(fileNamePart); });
}
