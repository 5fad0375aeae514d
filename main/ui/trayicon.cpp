#include "main/ui/trayicon.h"

#include "common/base/overloaded.h"
#include "common/widgets/messageboxes.h"
#include "main/ui/autostart.h"
#include "main/ui/formtexts.h"
#include "main/ui/recentmenu.h"
#include "platform/desktop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace {

// How often a hidden window asks whether the notification area is still
// there. Qt tells nothing when a panel crashes or is switched off, so the
// question is asked again while the window is hidden; one look a second is
// nothing next to a window the user could never reach again.
constexpr int trayWatchIntervalMs = 1000;

std::optional<bool> &availableForTesting()
{
    static std::optional<bool> available;
    return available;
}

std::optional<bool> &reportsDoubleClicksForTesting()
{
    static std::optional<bool> reports;
    return reports;
}

// A time in the tooltip: the time of day, with the date when it is not today
// (a pause may last days).
QString whenText(const QDateTime &at)
{
    if (at.date() == QDate::currentDate())
        return at.toString(QStringLiteral("HH:mm"));
    return at.toString(QStringLiteral("M月d日 HH:mm"));
}

bool trayReportsDoubleClicks()
{
    if (const std::optional<bool> &reports = reportsDoubleClicksForTesting())
        return *reports;
    return platform::trayReportsDoubleClicks();
}

} // namespace

TrayIcon::TrayIcon(const QIcon &icon, QWidget *window)
    : QSystemTrayIcon(icon, window), m_window(window),
      // Asked once, as Qt decides once per program which kind of tray it uses.
      m_restoringActivation(trayReportsDoubleClicks() ? DoubleClick : Trigger),
      m_menu(std::make_unique<QMenu>()), m_trayWatch(new QTimer(this))
{
    m_menu->addAction(FormText::trayRestore, this, &TrayIcon::restoreWindow);
    m_menu->addMenu(new RecentArticlesMenu(m_menu.get()));
    m_startAtLogin = m_menu->addAction(FormText::trayStartAtLogin);
    m_startAtLogin->setCheckable(true);
    // Triggered, not toggled: only the user's choice writes the entry, never
    // the item being brought up to date with the file.
    connect(m_startAtLogin, &QAction::triggered, this, &TrayIcon::chooseStartAtLogin);
    m_menu->addAction(FormText::trayQuit, this, &TrayIcon::quitProgram);
    // The entry may have been removed by hand, or written by another corvane.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayIcon::showWhetherStartingAtLogin);
    showWhetherStartingAtLogin();
    setContextMenu(m_menu.get());
    showWorkState(FormText::trayStopped);

    m_trayWatch->setInterval(trayWatchIntervalMs);
    connect(m_trayWatch, &QTimer::timeout, this, &TrayIcon::checkTrayStillThere);

    m_window->installEventFilter(this);
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
    // Asked for even without a notification area: Qt puts the icon there as
    // soon as one appears, and again after the panel has been restarted.
    show();
}

TrayIcon::~TrayIcon()
{
    setContextMenu(nullptr);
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

void TrayIcon::setReportsDoubleClicksForTesting(std::optional<bool> reportsDoubleClicks)
{
    reportsDoubleClicksForTesting() = reportsDoubleClicks;
}

void TrayIcon::restoreWindow()
{
    m_trayWatch->stop();
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrayIcon::quitProgram()
{
    // Qt ends the program when the last visible window closes; a window hidden
    // behind the icon does not count, so the event loop is ended here. The
    // rest is what closing does: the window's own close handling, no saving.
    if (m_window->close())
        QCoreApplication::quit();
}

void TrayIcon::keepWindowHidden()
{
    m_window->hide();
    m_trayWatch->start();
}

void TrayIcon::chooseStartAtLogin(bool start)
{
    try {
        setStartAtLogin(start);
    } catch (const AutostartError &error) {
        showErrorBox(m_window, error.message());
    }
    showWhetherStartingAtLogin();
}

void TrayIcon::showWorkerState(const WorkerState &state)
{
    std::visit(overloaded {
                   [this](const WorkerWorking &) { showWorkState(FormText::trayWorking); },
                   [this](const WorkerPausing &pausing) {
                       showWorkState(FormText::trayPausing.arg(whenText(pausing.until)));
                   },
                   [this](const WorkerWaitingToRetry &waiting) {
                       showWorkState(FormText::trayWaitingToRetry.arg(whenText(waiting.at)));
                   },
                   [this](const WorkerStopped &stopped) {
                       if (!stopped.serviceMessage) {
                           showWorkState(FormText::trayStopped);
                           return;
                       }
                       showWorkState(FormText::trayStoppedByService.arg(*stopped.serviceMessage));
                       showMessage(FormText::windowCaption,
                           FormText::trayServiceStoppedWork.arg(*stopped.serviceMessage),
                           QSystemTrayIcon::Warning);
                   },
               },
        state);
}

void TrayIcon::showAccountRefused(const QString &message)
{
    showWorkState(FormText::trayStoppedByService.arg(message));
    showMessage(FormText::windowCaption, FormText::trayAccountRefused.arg(message), QSystemTrayIcon::Warning);
}

// The tooltip names the program first, as the panel shows it beside others'.
void TrayIcon::showWorkState(const QString &text)
{
    setToolTip(FormText::windowCaption + QLatin1Char('\n') + text);
}

void TrayIcon::showWhetherStartingAtLogin()
{
    m_startAtLogin->setChecked(startsAtLogin());
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange && m_window->isMinimized()
        && hidesMinimisedWindow()) {
        // Hidden once the state change has run its course, so that the
        // desktop has finished minimising before the window goes.
        QTimer::singleShot(0, this, &TrayIcon::hideMinimisedWindow);
    }
    return QSystemTrayIcon::eventFilter(watched, event);
}

void TrayIcon::hideMinimisedWindow()
{
    if (!m_window->isMinimized())
        return;
    keepWindowHidden();
}

void TrayIcon::checkTrayStillThere()
{
    if (!m_window->isHidden()) {
        m_trayWatch->stop();
        return;
    }
    if (!hidesMinimisedWindow())
        restoreWindow();
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == m_restoringActivation)
        restoreWindow();
}
