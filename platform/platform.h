#pragma once

// The little the programs need of the desktop they run on. One implementation
// file per platform, chosen by the build; nothing else in the project talks to
// the desktop directly.

#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

// Hands an address to the desktop's default handler (for web addresses the
// browser). Returns whether the handler accepted it.
bool openWithDesktop(const QUrl &address);

// The file name of the program called `name` on this system ("plimsor" here,
// "plimsor.exe" where programs carry an extension).
QString programFileName(const QString &name);

// Starts a program without waiting for it, each value one argument, in the
// given working directory. Returns whether the program could be started.
bool startProgramDetached(
    const QString &program, const QStringList &arguments, const QString &workingDirectory);

// Starts playing a WAV file and returns at once; any failure is silent.
// (Linked separately, see corvane_platform_sound, so that the main program
// does not load the media stack.)
void playSoundAsync(const QString &wavPath);

// The primary display's work area: the desktop without the taskbar or panels.
QRect primaryWorkArea();

// Called before the application object is made. In a Wayland session a
// program may neither place its windows nor keep them on top; where XWayland
// is there too, the program runs on X11 instead, unless the user chose a
// platform (QT_QPA_PLATFORM). Without XWayland it stays native.
void preferX11UnderWayland();

// Whether the notification area tells a double click from a single one. An
// X11 system tray does; a D-Bus StatusNotifier host (KDE Plasma, GNOME with an
// indicator extension) has one activation only, which reaches the program as
// a single click. Qt shows its icons through such a host whenever one is
// registered on the session bus.
bool trayReportsDoubleClicks();

} // namespace platform
