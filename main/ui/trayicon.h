#pragma once

// The window's icon in the notification area. It stays there from the
// window's creation to its end, and stands in for the window while that is
// minimised: minimising hides the window altogether (no taskbar button), and
// the icon brings it back in front. Where the tray tells double clicks apart
// (an X11 system tray) that takes a double click, and a single click does
// nothing; a D-Bus StatusNotifier tray reports one activation only, and that
// activation restores. Its menu restores the window, lists the articles
// announced lately (see recentmenu.h), switches starting at login on and off
// (a check item that shows whether the session's autostart entry is there),
// or ends the program.
//
// Its tooltip tells how the work stands; when the work stops for a reason
// the user has to act on (the service's refusal), the desktop's own
// notification says so once.
//
// Where the desktop has no notification area, minimising leaves an ordinary
// minimised window; and should the notification area go away while the
// window is hidden, the window comes back, since nothing else could reach it.

#include "main/engine/workerstate.h"

#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTimer;

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    // Shows the icon at once; `window` is watched for minimising and owns the icon.
    TrayIcon(const QIcon &icon, QWidget *window);
    ~TrayIcon() override;

    // Whether minimising hides the window: only while the desktop shows the icon.
    static bool hidesMinimisedWindow();
    // Tests stand in for the desktop's answers; nullopt asks the desktop again.
    // The second is read when an icon is made.
    static void setAvailableForTesting(std::optional<bool> available);
    static void setReportsDoubleClicksForTesting(std::optional<bool> reportsDoubleClicks);

    // The activation that brings the window back on this desktop.
    QSystemTrayIcon::ActivationReason restoringActivation() const { return m_restoringActivation; }

    // Restores the window, shows it and brings it to the front.
    void restoreWindow();
    // Ends the program as closing the window does.
    void quitProgram();
    // Keeps a window that was never shown hidden behind the icon, as if it
    // had been minimised there.
    void keepWindowHidden();
    // Writes or removes the autostart entry, then shows whether it is there.
    void chooseStartAtLogin(bool start);

    // The tooltip takes the worker's state; a stop by the service's refusal
    // is also announced.
    void showWorkerState(const WorkerState &state);
    // The account check was refused: told in the tooltip and announced.
    void showAccountRefused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void hideMinimisedWindow();
    void checkTrayStillThere();
    void showWhetherStartingAtLogin();
    void showWorkState(const QString &text);

    QWidget *m_window;
    QSystemTrayIcon::ActivationReason m_restoringActivation;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_startAtLogin;
    // Runs while the window is hidden behind the icon.
    QTimer *m_trayWatch;
};
