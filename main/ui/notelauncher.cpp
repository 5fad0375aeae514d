#include "main/ui/notelauncher.h"

#include "common/base/diagnostics.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDir>

PlimsorLauncher::PlimsorLauncher(QString programFolder) : m_programFolder(std::move(programFolder))
{
}

bool PlimsorLauncher::startNote(const QStringList &arguments)
{
    const QString folder
        = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QString program = QDir(folder).filePath(platform::programFileName(QStringLiteral("plimsor")));
    // Recorded before the note starts, so that the note finds its entry when
    // it says what became of it. The account stays out of the list.
    RecentArticle article { .blogName = arguments.value(0),
        .title = arguments.value(1),
        .link = arguments.value(2),
        .id = arguments.value(3) };
    m_recent.record(article);
    // The arguments hold the account: the log names only the program.
    const bool started = platform::startProgramDetached(program, arguments, QDir::currentPath());
    if (started) {
        qCDebug(notesLog).noquote() << logLine(QStringLiteral("started %1").arg(program));
    } else {
        qCWarning(notesLog).noquote()
            << logLine(QStringLiteral("cannot start the note program %1").arg(program));
        article.outcome = NoteOutcome::NotStarted;
        m_recent.record(article);
    }
    return started;
}
