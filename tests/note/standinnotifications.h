#pragma once

// The notification service of a desktop session, as far as the note asks it:
// whether the user wants quiet (do-not-disturb). Registered by a test on its
// private session bus.

#include <QObject>

class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ isInhibited)

public:
    bool inhibited = false;
    bool isInhibited() const { return inhibited; }
};
