#pragma once

// A desktop session that can ask notes for quiet in the two ways they heed
// besides a full-screen window: the notification service's do-not-disturb
// (a stand-in org.freedesktop.Notifications on a private session bus, whose
// Inhibited the test sets) and GNOME's show-banners switch (in a key file of
// the test's own, which GLib reads when the note's environment points there).

#include "tests/support/desktopservices.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

// The notification service, as far as the note asks it.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ isInhibited)

public:
    bool inhibited = false;
    bool isInhibited() const { return inhibited; }
};

class QuietDesktop {
public:
    QuietDesktop()
    {
        if (!m_bus.isRunning()) {
            m_error = m_bus.error();
            return;
        }
        if (!m_settings.isValid()) {
            m_error = QStringLiteral("no folder for GNOME's settings: ") + m_settings.errorString();
            return;
        }
        QDBusConnection connection = QDBusConnection::connectToBus(m_bus.address(), connectionName);
        if (!connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_notifications,
                QDBusConnection::ExportAllProperties)
            || !connection.registerService(QStringLiteral("org.freedesktop.Notifications")))
            m_error = QStringLiteral("the stand-in notification service could not register: ")
                + connection.lastError().message();
    }
    ~QuietDesktop() { QDBusConnection::disconnectFromBus(connectionName); }
    QuietDesktop(const QuietDesktop &) = delete;
    QuietDesktop &operator=(const QuietDesktop &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString busAddress() const { return m_bus.address(); }

    void setDoNotDisturb(bool on) { m_notifications.inhibited = on; }

    // GNOME's switch; notes see a change at their next question.
    bool showBanners(bool show) const
    {
        const QString keyFile = m_settings.filePath(QStringLiteral("glib-2.0/settings/keyfile"));
        QDir().mkpath(QFileInfo(keyFile).path());
        QFile file(keyFile);
        return file.open(QIODevice::WriteOnly)
            && file.write(QByteArray("[org/gnome/desktop/notifications]\nshow-banners=")
                   + (show ? "true" : "false") + "\n")
            > 0;
    }

    // What a note started in this session is given: the session bus and,
    // in a GNOME session, GNOME's settings from the key file.
    QProcessEnvironment noteEnvironment(bool gnome) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        if (gnome) {
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
            environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_settings.path());
        }
        return environment;
    }

private:
    static inline const QString connectionName = QStringLiteral("quiet desktop");

    PrivateSessionBus m_bus;
    QTemporaryDir m_settings;
    StandInNotifications m_notifications;
    QString m_error;
};

// An X display with a window manager, and a quiet desktop session for the
// notes started there: each service starts only once the one before it runs,
// and error() names the first that did not.
class QuietX11Desktop {
public:
    explicit QuietX11Desktop(QSize screen = QSize(1024, 768)) : m_x11(screen)
    {
        if (!m_x11.isRunning()) {
            m_error = m_x11.error();
            return;
        }
        m_windowManager = std::make_unique<X11WindowManager>(m_x11.display());
        if (!m_windowManager->isRunning()) {
            m_error = m_windowManager->error();
            return;
        }
        m_quiet = std::make_unique<QuietDesktop>();
        if (!m_quiet->isReady())
            m_error = m_quiet->error();
    }

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // ":N"
    QString display() const { return m_x11.display(); }
    // Only while isReady().
    QuietDesktop &quiet() { return *m_quiet; }

private:
    VirtualX11Display m_x11;
    std::unique_ptr<X11WindowManager> m_windowManager;
    std::unique_ptr<QuietDesktop> m_quiet;
    QString m_error;
};
