// Desktops where Qt's own services are the native way: Linux and other
// freedesktop systems.

#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace {

const QString statusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The tray is asked on the window's thread as the window comes up: a bus that
// does not answer may hold it no longer than the note's presence checks are
// held (D-Bus's own bound is 25 seconds).
constexpr int busAnswerBoundMs = 500;

// Qt's own test for using the D-Bus tray: the watcher is on the session bus
// and reports a host that shows the items. One bounded question: a watcher
// that is not there answers it with an error at once, so there is no need to
// ask the bus for its name first, and none is started for it.
bool statusNotifierHostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get
        = QDBusMessage::createMethodCall(statusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ statusNotifierWatcher, QStringLiteral("IsStatusNotifierHostRegistered") });
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, busAnswerBoundMs);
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
