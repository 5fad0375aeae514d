// What the desktop knows of the user's presence, on X11 and freedesktop
// desktops: how long they have been idle, and whether they are presenting or
// asked not to be disturbed.

#include "platform/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <gio/gio.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// A bus that does not answer holds the note's one thread no longer than this.
constexpr int busAnswerBoundMs = 500;

xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<qint64> x11IdleMs()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!extension || !extension->present || !screen)
        return std::nullopt;
    const std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
        xcb_screensaver_query_info_reply(
            connection, xcb_screensaver_query_info(connection, screen->root), nullptr),
        &std::free);
    if (!info)
        return std::nullopt;
    return qint64(info->ms_since_user_input);
}

std::optional<QVariant> callBus(QDBusConnection bus, const QDBusMessage &call)
{
    if (!bus.isConnected())
        return std::nullopt;
    const QDBusMessage reply = bus.call(call, QDBus::Block, busAnswerBoundMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

// The session's bus where the session has one: named in the environment, or
// the user bus in the runtime folder. Without either, asking Qt for it would
// have D-Bus start a bus of its own for an X display (autolaunch), a process
// per note that outlives it, to ask a bus that knows nothing.
std::optional<QDBusConnection> sessionBusIfAny()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(QFile::decodeName(runtime + "/bus"))))
        return std::nullopt;
    return QDBusConnection::sessionBus();
}

std::optional<QVariant> callBus(std::optional<QDBusConnection> bus, const QDBusMessage &call)
{
    if (!bus)
        return std::nullopt;
    return callBus(*bus, call);
}

std::optional<qint64> sessionIdleMs()
{
    const auto idle = callBus(sessionBusIfAny(),
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("GetSessionIdleTime")));
    if (!idle || !idle->canConvert<qint64>())
        return std::nullopt;
    return idle->toLongLong();
}

std::optional<bool> logindIdleHint()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("IdleHint") });
    const auto hint = callBus(QDBusConnection::systemBus(), get);
    if (!hint)
        return std::nullopt;
    return hint->value<QDBusVariant>().variant().toBool();
}

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property, at most `count` of them.
QList<quint32> propertyValues(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t count)
{
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    return QList<quint32>(values, values + length);
}

bool activeX11WindowIsFullScreen()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t activeWindow = atomNamed(connection, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t state = atomNamed(connection, "_NET_WM_STATE");
    const xcb_atom_t fullScreen = atomNamed(connection, "_NET_WM_STATE_FULLSCREEN");
    if (!screen || activeWindow == XCB_ATOM_NONE || state == XCB_ATOM_NONE || fullScreen == XCB_ATOM_NONE)
        return false;
    const QList<quint32> active = propertyValues(connection, screen->root, activeWindow, XCB_ATOM_WINDOW, 1);
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE)
        return false;
    // A window has only a handful of states; 64 is far more than any has.
    return propertyValues(connection, active.first(), state, XCB_ATOM_ATOM, 64).contains(fullScreen);
}

bool notificationsInhibited()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Inhibited") });
    const auto inhibited = callBus(sessionBusIfAny(), get);
    return inhibited && inhibited->value<QDBusVariant>().variant().toBool();
}

// GNOME's do-not-disturb switch, read in the process through GSettings:
// dconf's database is a file mapped into memory, so a look costs no process
// and no message, and a change reaches the open settings from dconf's signal
// (or, with the key-file backend, from a file monitor) through GLib's main
// loop, which Qt on this platform runs. Null where the schema is not
// installed (no GNOME): GLib would abort the process on a missing schema, so
// it is looked up first.
GSettings *gnomeNotificationSettings()
{
    static GSettings *const settings = []() -> GSettings * {
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source)
            return nullptr;
        GSettingsSchema *schema
            = g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE);
        if (!schema)
            return nullptr;
        GSettings *opened = g_settings_schema_has_key(schema, "show-banners")
            ? g_settings_new_full(schema, nullptr, nullptr)
            : nullptr;
        g_settings_schema_unref(schema);
        return opened;
    }();
    return settings;
}

bool gnomeBannersOff()
{
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME"), Qt::CaseInsensitive))
        return false;
    GSettings *settings = gnomeNotificationSettings();
    return settings && !g_settings_get_boolean(settings, "show-banners");
}

} // namespace

bool desktopWantsQuiet()
{
    return activeX11WindowIsFullScreen() || notificationsInhibited() || gnomeBannersOff();
}

bool userIdleFor(qint64 milliseconds)
{
    if (const auto idle = x11IdleMs())
        return *idle >= milliseconds;
    if (const auto idle = sessionIdleMs())
        return *idle >= milliseconds;
    // logind only says idle or not, after the desktop's own idle delay.
    return logindIdleHint().value_or(false);
}

} // namespace platform
