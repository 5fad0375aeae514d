#pragma once

// How the window comes up. Started by the user it is shown. Started to work
// at once (at login), Start is pressed as soon as the event loop runs, through
// the button itself, so the account check, its status lines and its failures
// are exactly those of a click (and tried again while the network is not up
// yet, see TForm1::startAtLogin()); the window then waits behind its tray icon,
// and is shown where the desktop has no notification area to reach it from.

class TForm1;

void showAtStart(TForm1 &window, bool startNow);
