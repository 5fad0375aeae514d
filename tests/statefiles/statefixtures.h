#pragma once

// Small fixtures of the state-file tests: the locale variables set for one test,
// a test step run without root's rights, and a look at what a folder holds.

#include "tests/support/tempworkdir.h"
#include "tests/support/withoutrootrights.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

// Sets the locale variables of the environment (LC_ALL, LC_CTYPE, LANG and
// the rest) to the given "NAME=value" assignments, all others unset, for the
// life of the object. The C locale itself is not touched: the machine's code
// page is read from these variables, not from the current locale.
class LocaleEnvironmentScope {
public:
    explicit LocaleEnvironmentScope(const QStringList &assignments)
    {
        for (const char *name : localeVariables) {
            m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
            qunsetenv(name);
        }
        for (const QString &assignment : assignments)
            qputenv(assignment.section(u'=', 0, 0).toLatin1().constData(),
                assignment.section(u'=', 1).toLatin1());
    }
    ~LocaleEnvironmentScope()
    {
        for (const Saved &saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    LocaleEnvironmentScope(const LocaleEnvironmentScope &) = delete;
    LocaleEnvironmentScope &operator=(const LocaleEnvironmentScope &) = delete;

private:
    static constexpr const char *localeVariables[] = { "LC_ALL", "LC_CTYPE", "LANG", "LC_MESSAGES" };
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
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
