#pragma once

// What the programs need of the desktop they run on: the browser, starting
// programs, the screen, the user's presence, the notes' surfaces, the tray,
// the network's state, the machine's sleep and the session's autostart. Gui,
// for the windows and programs that show something; the engine never sees it.
// One implementation file per platform and concern, chosen by the build;
// nothing else in the project talks to the desktop directly.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWindow;

namespace platform {

// ---- The desktop ----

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

// The primary display's work area: the desktop without the taskbar or panels.
QRect primaryWorkArea();

// Called before the application object is made. In a Wayland session a
// program may neither place its windows nor keep them on top; where XWayland
// is there too, the program runs on X11 instead, unless the user chose a
// platform (QT_QPA_PLATFORM). Without XWayland it stays native.
void preferX11UnderWayland();

// Whether the user has given no input (keys, pointer) for at least
// `milliseconds`: the X screen saver extension's idle time where the program
// runs on X11, else the session's idle time from org.freedesktop.ScreenSaver,
// else logind's idle hint for the session. False when the desktop does not
// say. Each answer is awaited for half a second at most.
bool userIdleFor(qint64 milliseconds);

// Whether the desktop asks notes to stay away for now: the active window is
// full-screen (a presentation, a film; X11's _NET_ACTIVE_WINDOW with
// _NET_WM_STATE_FULLSCREEN), or the user turned on do-not-disturb (the
// Inhibited property of org.freedesktop.Notifications, or GNOME's show-banners
// set to false). False when the desktop does not say.
bool desktopWantsQuiet();

// Called before the note's application object is made, in place of
// preferX11UnderWayland. In a Wayland session whose compositor offers layer
// surfaces (wlr-layer-shell: KWin, sway, Hyprland, labwc), and in a build with
// LayerShellQt, the note runs natively as such a surface, which the
// compositor places where it asks; returns whether it does. A platform the
// user chose (QT_QPA_PLATFORM) other than Wayland is kept.
bool chooseLayerSurfaceForNote();

// Whether this process shows its note as a layer surface.
bool noteIsLayerSurface();

// Makes the window a layer surface anchored at the lower right corner of its
// screen's free area, `fromRight` and `fromBottom` pixels from that corner,
// above normal windows (or, with `overlay`, above full-screen ones too),
// taking the keyboard only when the user clicks into it. Called before the
// window is first shown, and again to move it.
void placeLayerSurface(QWindow *window, int fromRight, int fromBottom, bool overlay);

// Whether the notification area tells a double click from a single one. An
// X11 system tray does; a D-Bus StatusNotifier host (KDE Plasma, GNOME with an
// indicator extension) has one activation only, which reaches the program as
// a single click. Qt shows its icons through such a host whenever one is
// registered on the session bus.
bool trayReportsDoubleClicks();

// Whether the internet can be reached, as the desktop reports it.
enum class NetworkReach {
    // Nothing reports it (no NetworkManager), or it is between states.
    Unknown,
    Offline,
    Online,
};

// Reports the network's state through `changed`, once at once and then on
// each change, on the calling thread, for as long as the returned object
// lives: Qt's network information with NetworkManager's backend. Where that
// backend does not load (no system bus, no NetworkManager), the one report is
// Unknown.
std::unique_ptr<QObject> watchNetworkState(std::function<void(NetworkReach)> changed);

// Calls `woke` on the calling thread each time the machine wakes from sleep
// (logind's PrepareForSleep(false) on the system bus), for as long as the
// returned object lives. Without a system bus or logind it never runs.
std::unique_ptr<QObject> watchMachineWaking(std::function<void()> woke);

// ---- Starting with the desktop session ----
// An autostart entry is a desktop entry that the session starts at login; on
// freedesktop desktops it is $XDG_CONFIG_HOME/autostart/<desktop id>.desktop
// (~/.config when the variable is unset, empty or not absolute).

// Where the program's autostart entry lies, whether it is there or not.
QString autostartEntryPath(const QString &desktopId);

// Whether the session starts the program at login.
bool autostartEntryExists(const QString &desktopId);

// Writes the entry whole (beside the old one, then renamed over it), making
// the autostart folder when it is missing; the system's reason when it cannot.
std::optional<QString> writeAutostartEntry(const QString &desktopId, const QByteArray &entryText);

// Removes the entry; nothing to remove is no failure. The system's reason
// when it cannot.
std::optional<QString> removeAutostartEntry(const QString &desktopId);

// Gives back what drawing and start-up took and a waiting program no longer
// uses: the allocator's free pages, and the pages of the font files that were
// read to lay out and draw the texts (the drawn glyphs stay in Qt's caches).
// The font pages are only unmapped from this process; the system keeps them
// in its file cache, and the next text drawn reads what it needs again.
void returnUnusedMemory();

} // namespace platform
