#include "notelauncher.h"

#include "platform.h"

#include <QCoreApplication>
#include <QDir>

namespace {
#ifdef Q_OS_WIN
const QString noteProgram = QStringLiteral("plimsor.exe");
#else
const QString noteProgram = QStringLiteral("plimsor");
#endif
} // namespace

PlimsorLauncher::PlimsorLauncher(QString programFolder) : m_programFolder(std::move(programFolder))
{
}

bool PlimsorLauncher::startNote(const QStringList &arguments)
{
    const QString folder
        = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QString program = QDir(folder).filePath(noteProgram);
    return platform::startProgramDetached(program, arguments, QDir::currentPath());
}
