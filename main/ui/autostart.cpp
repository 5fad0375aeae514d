/*
 * Builds and manages the login autostart entry: the entry runs corvane with the per-user-folder
 * and start options, and the platform layer checks, writes or removes it under the program's
 * desktop id.
 */
#include "main/ui/autostart.h"

#include "main/ui/commandline.h"
#include "main/ui/formtexts.h"
#include "main/ui/peruserfolder.h"
#include "platform/desktop.h"

QString programDesktopId()
{
    // The id comes from the build's CORVANE_APP_ID definition.
    return QStringLiteral(CORVANE_APP_ID);
}

QByteArray autostartEntryText()
{
    // TryExec: once the program is uninstalled, the session passes the
    // entry by instead of failing to start it at every login.
    const QString text
        = QStringLiteral("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=%1\n"
                         "Comment=%2\n"
                         "Icon=corvane\n"
                         "TryExec=corvane\n"
                         "Exec=corvane %3 %4\n"
                         "Terminal=false\n")
              .arg(FormText::autostartName, FormText::autostartComment, perUserFolderOption, startNowOption);
    return text.toUtf8();
}

bool startsAtLogin()
{
    return platform::autostartEntryExists(programDesktopId());
}

void setStartAtLogin(bool start)
{
    const std::optional<QString> failure = start
        ? platform::writeAutostartEntry(programDesktopId(), autostartEntryText())
        : platform::removeAutostartEntry(programDesktopId());
    // Writing or removing gives back the system's reason text on failure and nullopt on success.
    if (failure)
        throw AutostartError(*failure);
}
