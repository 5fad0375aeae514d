#pragma once

// A fresh temporary folder made the process's working directory for the life
// of the object, since every file of the programs is named relative to it.
// For as long, XDG_CACHE_HOME names another fresh folder beside it, so that
// corvane run in the test (in the test's process or as a program it starts)
// keeps its feed memory there: never in the user's ~/.cache, and never
// carried from one test or one run into the next.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "tests/support/scopedenv.h"

class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    void makeFolder(const QString &relative) const;
    void writeFile(const QString &relative, const QByteArray &bytes) const;
    QByteArray readFile(const QString &relative) const;
    bool exists(const QString &relative) const;

    // The folder XDG_CACHE_HOME names meanwhile.
    QString cacheHome() const { return m_cacheHome.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
    QTemporaryDir m_cacheHome;
    ScopedEnv m_cacheHomeVariable { "XDG_CACHE_HOME", m_cacheHome.path().toUtf8() };
};
