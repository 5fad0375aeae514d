#pragma once

// Starting with the desktop: the tray's "登录时启动" writes an autostart entry
// that the session runs at login, corvane in the user's own folder with Start
// pressed, so a notifier that runs all day needs nothing from the user.

#include "common/base/programerror.h"

#include <QByteArray>
#include <QString>

// The id under which the desktop knows the program (its desktop entry's name).
QString programDesktopId();

// The autostart entry as it is written.
QByteArray autostartEntryText();

// Whether the entry is there now (the user may have removed it meanwhile).
bool startsAtLogin();

class AutostartError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

// Writes or removes the entry; throws AutostartError with the system's reason.
void setStartAtLogin(bool start);
