#pragma once

// Small fixtures of the state-file tests: a locale switched on for one test,
// a test step run without root's rights, and a look at what a folder holds.

#include "tempworkdir.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

// Switches the whole C locale for the life of the object; the unmarked files
// are decoded in the character set it names.
class LocaleScope {
public:
    explicit LocaleScope(const char *name) : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, m_previous.constData()); }
    LocaleScope(const LocaleScope &) = delete;
    LocaleScope &operator=(const LocaleScope &) = delete;

    bool isActive() const { return m_active; }

private:
    QByteArray m_previous;
    bool m_active = false;
};

// Permissions do not stop root, so a test that needs a refusal drops the
// effective user to "nobody" for a while. The working folder is opened to
// everyone so that user can still reach it.
class UnprivilegedScope {
public:
    explicit UnprivilegedScope(const TempWorkDir &dir)
    {
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        m_dropped = ::seteuid(nobody) == 0;
        m_active = m_dropped;
    }
    ~UnprivilegedScope()
    {
        if (m_dropped && ::seteuid(0) != 0)
            qFatal("cannot return to root");
    }
    UnprivilegedScope(const UnprivilegedScope &) = delete;
    UnprivilegedScope &operator=(const UnprivilegedScope &) = delete;

    bool isActive() const { return m_active; }

private:
    static constexpr uid_t nobody = 65534;
    bool m_dropped = false;
    bool m_active = false;
};

// Every entry of a folder, hidden ones included, so that a leftover
// temporary file shows.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The full path the messages carry for a file of the working folder.
inline QString fullPathIn(const TempWorkDir &dir, const QString &relative)
{
    return QFileInfo(dir.path()).canonicalFilePath() + u'/' + relative;
}
