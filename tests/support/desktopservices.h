#pragma once

// The desktop services a test starts for itself, each one Debian's own
// program in a process of its own, ended with the object: a private D-Bus
// session bus, an X server without a screen, a window manager for it,
// headless Wayland compositors (weston with XWayland; sway, which offers
// layer surfaces) and at-spi2-core's accessibility bus. None of them needs
// the machine's session; each one a test needs must be there, so a failure
// to start is an error with the reason, never a quiet skip.
//
// Each one is taken as started only once it answers as its clients will meet
// it (the display takes a client, the bus a call, the compositor's socket a
// connection, the window manager names itself on the screen). A start that
// fails is logged with its reason and tried once more: on a machine shared
// with other builds and tests, one slow or lost start must not fail a run.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class DesktopService {
public:
    DesktopService(const DesktopService &) = delete;
    DesktopService &operator=(const DesktopService &) = delete;
    virtual ~DesktopService();

    bool isRunning() const { return m_error.isEmpty(); }
    // Why the service could not be started; empty while it runs.
    QString error() const { return m_error; }

protected:
    DesktopService() = default;
    // Runs `attempt`, one whole start that calls fail() unless the service
    // ends up ready; when it fails, logs why, ends what it left running and
    // runs it once more. Called from the constructor of a service.
    void startRetryingOnce(const QString &service, const std::function<void()> &attempt);
    // Starts the program; on failure records why and returns false.
    bool start(const QString &program, const QStringList &arguments);
    // The first line the program prints, trimmed; empty (with error()) when
    // none came in time.
    QByteArray firstLine(int timeoutMs);
    void fail(const QString &why);
    // The file for what the program writes that nobody reads (its standard
    // error, or both channels), given to m_process by each service: never a
    // pipe that could fill up and stop it in the middle of a test. Each
    // start begins it anew.
    QString logFile() const;
    // The end of that file, for a failure's reason.
    QString logTail() const;
    // Ends the program, politely first.
    void stop();

    QProcess m_process;

private:
    QString m_error;
    QTemporaryDir m_logDir;
    bool m_launched = false;
};

// dbus-daemon with the session bus configuration, on a socket of its own.
class PrivateSessionBus : public DesktopService {
public:
    PrivateSessionBus();
    QString address() const { return m_address; }

private:
    QString m_address;
};

// at-spi2-core's bus launcher on a session bus, as a desktop session runs
// it: it owns org.a11y.Bus there and starts the accessibility bus, a
// dbus-daemon of its own, on which the registry (at-spi2-registryd) is
// started as the first program asks for it. Constructed once the
// accessibility bus takes connections.
class AccessibilityBus : public DesktopService {
public:
    explicit AccessibilityBus(const QString &sessionBusAddress);
    // The accessibility bus, as org.a11y.Bus gives it to programs.
    QString address() const { return m_address; }

private:
    // Asks the launcher on the session bus for the accessibility bus, once
    // it owns its name; empty when it gave none in time.
    QString addressFromLauncher(const QString &sessionBusAddress);

    QTemporaryDir m_runtimeDir;
    QString m_address;
};

// Xvfb on a display no other server holds, with one screen of the given size.
class VirtualX11Display : public DesktopService {
public:
    explicit VirtualX11Display(QSize screen = QSize(1024, 768));
    // ":N"
    QString display() const { return m_display; }

private:
    QString m_display;
};

// openbox, a window manager from Debian, on an X display: it frames windows,
// says how (_NET_FRAME_EXTENTS) and honours the places programs ask for.
// Constructed once it manages the screen.
class X11WindowManager : public DesktopService {
public:
    explicit X11WindowManager(const QString &display);
};

// sway with wlroots' headless backend and software rendering, in a runtime
// folder of its own: a compositor that offers layer surfaces
// (wlr-layer-shell) and screenshots (grim). One output of 1024 × 768.
class HeadlessSway : public DesktopService {
public:
    HeadlessSway();
    ~HeadlessSway() override;
    // sway's own runtime folder, with its IPC socket.
    QString runtimeDir() const { return m_runtimeDir.path(); }
    // The full path of the Wayland socket.
    QString waylandDisplay() const { return m_waylandDisplay; }
    // The environment a client of this compositor gets: the socket, and a
    // runtime folder of the clients' own.
    QProcessEnvironment clientEnvironment() const;

private:
    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_clientRuntimeDir;
    QString m_waylandDisplay;
};

// weston with its headless backend and XWayland, in a runtime folder of its
// own. XWayland is started when the first X11 client connects.
class HeadlessWeston : public DesktopService {
public:
    HeadlessWeston();
    ~HeadlessWeston() override;
    QString runtimeDir() const { return m_runtimeDir.path(); }
    QString waylandDisplay() const { return QStringLiteral("corvane-test"); }
    // ":N", the display XWayland serves.
    QString x11Display() const { return m_x11Display; }

private:
    QTemporaryDir m_runtimeDir;
    QString m_x11Display;
};
