/*
 * Shows the window at start, or hides it behind the tray icon.
 */
#include "main/ui/startup.h"

#include "main/ui/form1.h"
#include "main/ui/trayicon.h"

#include <QPushButton>

void showAtStart(TForm1 &window, bool startNow)
{
    if (startNow && TrayIcon::hidesMinimisedWindow())
        window.rztrycn1->keepWindowHidden();
    else
        window.show();
    // Queued, so Start runs only once the event loop does.
    if (startNow)
        QMetaObject::invokeMethod(&window, &TForm1::startAtLogin, Qt::QueuedConnection);
}
