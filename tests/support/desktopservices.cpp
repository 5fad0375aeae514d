// Starting and ending the desktop services the tests run for themselves, and
// waiting until each one answers.

#include "tests/support/desktopservices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int startTimeoutMs = 15000;
constexpr int stopTimeoutMs = 5000;
// Between two looks at a service that is not ready yet.
constexpr int pollIntervalMs = 100;
constexpr qsizetype reasonChars = 2000;
constexpr uid_t nobody = 65534;

// Runs a short client of a service to its end; empty when it succeeded,
// otherwise why not.
QString toolFailure(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment, QByteArray *output = nullptr)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(startTimeoutMs)) {
        const QString why = tool.errorString();
        tool.kill();
        tool.waitForFinished(stopTimeoutMs);
        return program + QStringLiteral(": ") + why;
    }
    if (output != nullptr)
        *output = tool.readAllStandardOutput();
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + QStringLiteral(" failed (exit code %1): ").arg(tool.exitCode())
            + QString::fromLocal8Bit(tool.readAllStandardError()).trimmed().right(reasonChars);
    return {};
}

// Whether something accepts connections on the Unix socket at `path`: a
// socket file alone may be one a killed server left behind.
bool unixSocketAnswers(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

DesktopService::~DesktopService()
{
    stop();
}

void DesktopService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(stopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(stopTimeoutMs);
    }
}

void DesktopService::startRetryingOnce(const QString &service, const std::function<void()> &attempt)
{
    attempt();
    if (isRunning())
        return;
    qWarning("%s did not start, trying once more: %s", qPrintable(service), qPrintable(m_error));
    stop();
    m_error.clear();
    attempt();
}

bool DesktopService::start(const QString &program, const QStringList &arguments)
{
    if (!m_logDir.isValid()) {
        fail(QStringLiteral("no temporary folder for the output of ") + program);
        return false;
    }
    m_launched = false;
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        fail(program + QStringLiteral(" could not be started: ") + m_process.errorString());
        return false;
    }
    m_launched = true;
    return true;
}

void DesktopService::fail(const QString &why)
{
    m_error = why;
    // Whether the program ended tells a crash or a refusal from a slow start.
    if (m_launched && m_process.state() == QProcess::NotRunning)
        m_error = (m_process.exitStatus() == QProcess::CrashExit
                          ? QStringLiteral("%1 crashed: ").arg(m_process.program())
                          : QStringLiteral("%1 ended (exit code %2): ")
                                .arg(m_process.program())
                                .arg(m_process.exitCode()))
            + why;
}

QString DesktopService::logFile() const
{
    return m_logDir.filePath(QStringLiteral("output.log"));
}

QString DesktopService::logTail() const
{
    QFile log(logFile());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll()).trimmed().right(reasonChars);
}

QByteArray DesktopService::firstLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.canReadLine())
                break;
            fail(m_process.program() + QStringLiteral(" printed nothing: ") + logTail());
            return {};
        }
    }
    return m_process.readLine().trimmed();
}

PrivateSessionBus::PrivateSessionBus()
{
    m_process.setStandardErrorFile(logFile());
    startRetryingOnce(QStringLiteral("dbus-daemon"), [this] {
        m_address.clear();
        if (!start(QStringLiteral("dbus-daemon"),
                { QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address") }))
            return;
        const QByteArray address = firstLine(startTimeoutMs);
        if (address.isEmpty())
            return;
        // The address is printed once the bus listens; a call answered on it
        // is what every client of the bus will need.
        const QString refused = toolFailure(QStringLiteral("dbus-send"),
            { QStringLiteral("--bus=") + QString::fromUtf8(address), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.GetId") },
            QProcessEnvironment::systemEnvironment());
        if (!refused.isEmpty()) {
            fail(QStringLiteral("the bus does not answer: ") + refused + QLatin1Char('\n') + logTail());
            return;
        }
        m_address = QString::fromUtf8(address);
    });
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
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile());
    startRetryingOnce(QStringLiteral("at-spi-bus-launcher"), [this, &sessionBusAddress] {
        m_address.clear();
        if (!start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                { QStringLiteral("--launch-immediately") }))
            return;
        m_address = addressFromLauncher(sessionBusAddress);
        if (m_address.isEmpty())
            fail(QStringLiteral("at-spi-bus-launcher gave no accessibility bus: ") + logTail());
    });
}

QString AccessibilityBus::addressFromLauncher(const QString &sessionBusAddress)
{
    const QString connectionName = QStringLiteral("a11y-launcher-") + m_runtimeDir.path();
    QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, connectionName);
    const QDBusMessage getAddress = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    QString address;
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
            address = reply.arguments().value(0).toString();
            break;
        }
        m_process.waitForFinished(pollIntervalMs);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return address;
}

VirtualX11Display::VirtualX11Display(QSize screen)
{
    m_process.setStandardErrorFile(logFile());
    startRetryingOnce(QStringLiteral("Xvfb"), [this, screen] {
        m_display.clear();
        // -displayfd lets the server pick a display no other server holds
        // (it binds the display's sockets, which fails for one in use) and
        // prints its number once it accepts clients. Picking a number here
        // would race other tests' servers for it.
        // -noreset: by default the server resets whenever its last client
        // leaves, and a client that connects during the reset is refused or
        // cut off (openbox then ends at once, with exit code 1). The check
        // below is such a last client, and so is each look a test takes
        // between two notes.
        if (!start(QStringLiteral("Xvfb"),
                { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") }))
            return;
        const QByteArray number = firstLine(startTimeoutMs);
        if (number.isEmpty())
            return;
        const QString display = QLatin1Char(':') + QString::fromLatin1(number);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        const QString refused = toolFailure(QStringLiteral("xdpyinfo"), {}, environment);
        if (!refused.isEmpty()) {
            fail(QStringLiteral("display ") + display + QStringLiteral(" takes no client: ") + refused
                + QLatin1Char('\n') + logTail());
            return;
        }
        m_display = display;
    });
}

X11WindowManager::X11WindowManager(const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile());
    startRetryingOnce(QStringLiteral("openbox"), [this, &environment, &display] {
        if (!start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") }))
            return;
        // A window manager names its check window on the root window once it
        // holds the screen's manager selection; the window must carry the
        // manager's name, or the property is not (yet) openbox's.
        QString lastFailure;
        QDeadlineTimer deadline(startTimeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QByteArray root;
            lastFailure = toolFailure(QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") }, environment, &root);
            static const QRegularExpression checkWindow(QStringLiteral("window id # (0x[0-9a-f]+)"));
            const QRegularExpressionMatch found = checkWindow.match(QString::fromLatin1(root));
            if (lastFailure.isEmpty() && found.hasMatch()) {
                QByteArray name;
                lastFailure = toolFailure(QStringLiteral("xprop"),
                    { QStringLiteral("-id"), found.captured(1), QStringLiteral("_NET_WM_NAME") }, environment,
                    &name);
                if (lastFailure.isEmpty() && name.contains("Openbox"))
                    return;
            }
            m_process.waitForFinished(pollIntervalMs);
        }
        fail(QStringLiteral("openbox did not take the screen of ") + display + QStringLiteral(": ")
            + lastFailure + QLatin1Char('\n') + logTail());
    });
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
    // sway logs much while it runs; into a file, so it never waits on a full
    // pipe that nobody reads.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(logFile());
    const QStringList sway { QStringLiteral("sway"), QStringLiteral("--config"), config };
    startRetryingOnce(QStringLiteral("sway"), [this, asRoot, &sway] {
        m_waylandDisplay.clear();
        // What a failed start left (sockets, their locks, the IPC socket)
        // would have the next sway take wayland-1 and hide which is live.
        QDir runtime(m_runtimeDir.path());
        for (const QString &left : runtime.entryList(
                 { QStringLiteral("wayland-*"), QStringLiteral("sway-ipc.*") }, QDir::System | QDir::Files))
            runtime.remove(left);
        const bool started = asRoot ? start(QStringLiteral("setpriv"),
                                 QStringList { QStringLiteral("--reuid=%1").arg(nobody),
                                     QStringLiteral("--regid=%1").arg(nobody),
                                     QStringLiteral("--clear-groups"), QStringLiteral("--") }
                                     + sway)
                                    : start(sway.first(), sway.mid(1));
        if (!started)
            return;

        // sway binds the first free wayland-N socket in the runtime folder.
        QDeadlineTimer deadline(startTimeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            const QStringList sockets
                = runtime.entryList({ QStringLiteral("wayland-*") }, QDir::System | QDir::Files)
                      .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
            if (!sockets.isEmpty() && unixSocketAnswers(runtime.filePath(sockets.first()))) {
                m_waylandDisplay = runtime.filePath(sockets.first());
                return;
            }
            m_process.waitForFinished(pollIntervalMs);
        }
        fail(QStringLiteral("sway offered no Wayland socket: ") + logTail());
    });
}

HeadlessSway::~HeadlessSway()
{
    // Ended before its runtime folder goes.
    stop();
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
    m_process.setStandardOutputFile(logFile());
    startRetryingOnce(QStringLiteral("weston"), [this] {
        m_x11Display.clear();
        // weston adds to its log; a line left by a failed start must not
        // name the display of a server that is gone.
        const QString log = m_runtimeDir.filePath(QStringLiteral("weston.log"));
        QFile::remove(log);
        if (!start(QStringLiteral("weston"),
                { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                    QStringLiteral("--socket=") + waylandDisplay(), QStringLiteral("--width=1024"),
                    QStringLiteral("--height=768"), QStringLiteral("--log=") + log }))
            return;

        // weston names the X display in its log once XWayland's socket is
        // bound (XWayland itself starts with the first X11 client); its own
        // socket must take connections too.
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        const QString socket = m_runtimeDir.filePath(waylandDisplay());
        QDeadlineTimer deadline(startTimeoutMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
                if (match.hasMatch() && unixSocketAnswers(socket)) {
                    m_x11Display = match.captured(1);
                    return;
                }
            }
            m_process.waitForFinished(pollIntervalMs);
        }
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        fail(QStringLiteral("weston offered no X display: ") + logTail() + QLatin1Char('\n')
            + QString::fromLocal8Bit(file.readAll()).right(reasonChars));
    });
}

HeadlessWeston::~HeadlessWeston()
{
    // Ended before its runtime folder goes; weston's own clients (the shell,
    // the keyboard) end with it.
    stop();
}
