#include "main/ui/notelauncher.h"

#include "platform/platform.h"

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
    return platform::startProgramDetached(program, arguments, QDir::currentPath());
}
