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

// Starts a program without waiting for it, each value one argument, in the
// given working directory. Returns whether the program could be started.
bool startProgramDetached(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory);

// Starts playing a WAV file and returns at once; any failure is silent.
// (Linked separately, see corvane_platform_sound, so that the main program
// does not load the media stack.)
void playSoundAsync(const QString &wavPath);

// The primary display's work area: the desktop without the taskbar or panels.
QRect primaryWorkArea();

// Gives back what drawing and start-up took and a waiting program no longer
// uses: the allocator's free pages, and the pages of the font files that were
// read to lay out and draw the texts (the drawn glyphs stay in Qt's caches).
// The font pages are only unmapped from this process; the system keeps them
// in its file cache, and the next text drawn reads what it needs again.
void returnUnusedMemory();

} // namespace platform
