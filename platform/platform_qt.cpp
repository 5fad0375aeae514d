// Desktops where Qt's own services are the native way: Linux and other
// freedesktop systems.

#include "platform.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace platform {

bool openWithDesktop(const QUrl &address)
{
    return QDesktopServices::openUrl(address);
}

QString programFileName(const QString &name)
{
    return name;
}

bool startProgramDetached(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

QRect primaryWorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace platform
