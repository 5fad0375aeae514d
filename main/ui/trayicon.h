#pragma once

// The window's icon in the notification area. It stays there from the
// window's creation to its end, and stands in for the window while that is
// minimised: minimising hides the window altogether (no taskbar button), and
// a double click on the icon brings it back in front. Single and right clicks
// do nothing. Where the desktop has no notification area, minimising leaves
// an ordinary minimised window.

#include <QSystemTrayIcon>

#include <optional>

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT

public:
    // Shows the icon at once; `window` is watched for minimising and owns the icon.
    TrayIcon(const QIcon &icon, QWidget *window);

    // Whether minimising hides the window: only when the desktop shows the icon.
    static bool hidesMinimisedWindow();
    // Tests stand in for the desktop's answer; nullopt asks the desktop again.
    static void setAvailableForTesting(std::optional<bool> available);

    // Restores the window, shows it and brings it to the front.
    void restoreWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QWidget *m_window;
};
