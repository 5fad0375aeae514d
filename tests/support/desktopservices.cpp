#include "tests/support/desktopservices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int startTimeoutMs = 15000;
constexpr uid_t nobody = 65534;

} // namespace

DesktopService::~DesktopService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DesktopService::start(const QString &program, const QStringList &arguments)
{
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        fail(program + QStringLiteral(" could not be started: ") + m_process.errorString());
        return false;
    }
    return true;
}

QByteArray DesktopService::firstLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.canReadLine())
                break;
            fail(m_process.program() + QStringLiteral(" printed nothing: ")
                + QString::fromLocal8Bit(m_process.readAllStandardError()));
            return {};
        }
    }
    return m_process.readLine().trimmed();
}

PrivateSessionBus::PrivateSessionBus()
{
    if (start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") }))
        m_address = QString::fromUtf8(firstLine(startTimeoutMs));
}

AccessibilityBus::AccessibilityBus(const QString &sessionBusAddress)
{
    if (!m_runtimeDir.isValid()) {
        fail(QStringLiteral("no temporary runtime folder"));
        return;
    }
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The launcher makes its socket in the runtime folder, under a name
    // taken from the X display when there is one; without a display and in
    // a folder of its own it meets no other test's bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusAddress);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!start(
            QStringLiteral("/usr/libexec/at-spi-bus-launcher"), { QStringLiteral("--launch-immediately") }))
        return;

    const QString connectionName = QStringLiteral("a11y-launcher-") + m_runtimeDir.path();
    QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, connectionName);
    const QDBusMessage getAddress = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QDeadlineTimer deadline(startTimeoutMs);
    // Asked only once the launcher owns its name: asked earlier, the session
    // bus would start a second launcher of its own for the question.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const QDBusMessage owned
            = session.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                               QStringLiteral("/org/freedesktop/DBus"),
                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                    << QStringLiteral("org.a11y.Bus"),
                QDBus::Block, startTimeoutMs);
        if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool()) {
            const QDBusMessage reply = session.call(getAddress, QDBus::Block, startTimeoutMs);
            m_address = reply.arguments().value(0).toString();
            break;
        }
        m_process.waitForFinished(100);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (m_address.isEmpty())
        fail(QStringLiteral("at-spi-bus-launcher gave no accessibility bus"));
}

VirtualX11Display::VirtualX11Display(QSize screen)
{
    // -displayfd picks a free display and prints its number once the server
    // accepts clients.
    if (start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                QStringLiteral("-nolisten"), QStringLiteral("tcp") })) {
        const QByteArray number = firstLine(startTimeoutMs);
        if (!number.isEmpty())
            m_display = QLatin1Char(':') + QString::fromLatin1(number);
    }
}

X11WindowManager::X11WindowManager(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") }))
        return;
    // A window manager names its check window on the root window once it
    // manages the screen.
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QProcess xprop;
        xprop.setProcessEnvironment(environment);
        xprop.start(
            QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
        if (xprop.waitForFinished(startTimeoutMs) && xprop.readAllStandardOutput().contains("window id"))
            return;
        m_process.waitForFinished(100);
    }
    fail(QStringLiteral("openbox did not take the screen"));
}

HeadlessSway::HeadlessSway()
{
    if (!m_runtimeDir.isValid()) {
        fail(QStringLiteral("no temporary runtime folder"));
        return;
    }
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // sway refuses to run as root; the tests may run as root, so then sway
    // runs as "nobody", in a runtime folder of its own, and its clients
    // reach it by the socket's full path.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && ::chown(QFile::encodeName(m_runtimeDir.path()).constData(), nobody, nobody) != 0) {
        fail(QStringLiteral("cannot hand the runtime folder to nobody"));
        return;
    }
    const QString config = m_runtimeDir.filePath(QStringLiteral("sway.conf"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly)
        || configFile.write("output HEADLESS-1 resolution 1024x768\nxwayland disable\n") < 0) {
        fail(QStringLiteral("cannot write sway's configuration"));
        return;
    }
    configFile.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("SWAYSOCK"));
    environment.insert(QStringLiteral("HOME"), m_runtimeDir.path());
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList sway { QStringLiteral("sway"), QStringLiteral("--config"), config };
    const bool started = asRoot
        ? start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
                QStringLiteral("--clear-groups"), QStringLiteral("--") }
                + sway)
        : start(sway.first(), sway.mid(1));
    if (!started)
        return;

    // sway binds the first free wayland-N socket in the runtime folder.
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const QStringList sockets
            = QDir(m_runtimeDir.path())
                  .entryList({ QStringLiteral("wayland-*") }, QDir::System | QDir::Files)
                  .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (!sockets.isEmpty()) {
            m_waylandDisplay = m_runtimeDir.filePath(sockets.first());
            return;
        }
        m_process.waitForFinished(100);
    }
    fail(QStringLiteral("sway offered no Wayland socket: ")
        + QString::fromLocal8Bit(m_process.readAll()).right(2000));
}

HeadlessSway::~HeadlessSway()
{
    m_process.terminate();
    m_process.waitForFinished(5000);
}

QProcessEnvironment HeadlessSway::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_clientRuntimeDir.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

HeadlessWeston::HeadlessWeston()
{
    if (!m_runtimeDir.isValid()) {
        fail(QStringLiteral("no temporary runtime folder"));
        return;
    }
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // XWayland's sockets live here; a machine without a running X server may
    // not have the folder yet, and weston does not make it.
    const QString socketDir = QStringLiteral("/tmp/.X11-unix");
    if (!QFileInfo::exists(socketDir)) {
        ::mkdir(qPrintable(socketDir), 01777);
        ::chmod(qPrintable(socketDir), 01777);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const QString log = m_runtimeDir.filePath(QStringLiteral("weston.log"));
    if (!start(QStringLiteral("weston"),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                QStringLiteral("--socket=") + waylandDisplay(), QStringLiteral("--width=1024"),
                QStringLiteral("--height=768"), QStringLiteral("--log=") + log }))
        return;

    // weston names the X display in its log once XWayland's socket is bound.
    static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch()) {
                m_x11Display = match.captured(1);
                return;
            }
        }
        m_process.waitForFinished(100);
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    fail(QStringLiteral("weston offered no X display: ") + QString::fromLocal8Bit(m_process.readAll())
        + QString::fromLocal8Bit(file.readAll()).right(2000));
}

HeadlessWeston::~HeadlessWeston()
{
    // Ended before its runtime folder goes; weston's own clients (the shell,
    // the keyboard) end with it.
    m_process.terminate();
    m_process.waitForFinished(5000);
}
