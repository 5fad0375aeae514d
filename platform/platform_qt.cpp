// Desktops where Qt's own services are the native way: Linux and other
// freedesktop systems.

#include "platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace {

const QString statusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// Qt's own test for using the D-Bus tray: the watcher is on the session bus
// and reports a host that shows the items.
bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(statusNotifierWatcher))
        return false;
    QDBusMessage get
        = QDBusMessage::createMethodCall(statusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ statusNotifierWatcher, QStringLiteral("IsStatusNotifierHostRegistered") });
    const QDBusMessage reply = bus.call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

namespace platform {

bool openWithDesktop(const QUrl &address)
{
    return QDesktopServices::openUrl(address);
}

QString programFileName(const QString &name)
{
    return name;
}

bool startProgramDetached(
    const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

QRect primaryWorkArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void preferX11UnderWayland()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

bool trayReportsDoubleClicks()
{
    return !statusNotifierHostRegistered();
}

} // namespace platform
