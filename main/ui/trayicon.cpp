#include "trayicon.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

std::optional<bool> &availableForTesting()
{
    static std::optional<bool> available;
    return available;
}

} // namespace

TrayIcon::TrayIcon(const QIcon &icon, QWidget *window) : QSystemTrayIcon(icon, window), m_window(window)
{
    m_window->installEventFilter(this);
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    // Asked for even without a notification area: Qt puts the icon there as
    // soon as one appears, and again after the panel has been restarted.
    show();
}

bool TrayIcon::hidesMinimisedWindow()
{
    if (const std::optional<bool> &available = availableForTesting())
        return *available;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTesting(std::optional<bool> available)
{
    availableForTesting() = available;
}

void TrayIcon::restoreWindow()
{
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_window->isMinimized()
        && hidesMinimisedWindow()) {
        // Hidden once the state change has run its course, so that the
        // desktop has finished minimising before the window goes.
        QPointer<QWidget> window = m_window;
        QTimer::singleShot(0, this, [window] {
            if (window && window->isMinimized())
                window->hide();
        });
    }
    return QSystemTrayIcon::eventFilter(watched, event);
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        restoreWindow();
}
