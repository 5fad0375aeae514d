// What the desktop knows of the user's presence, on X11 and freedesktop
// desktops: how long they have been idle.

#include "platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>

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

std::optional<qint64> sessionIdleMs()
{
    const auto idle = callBus(QDBusConnection::sessionBus(),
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

} // namespace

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
