#pragma once

// Holding a new note back while the user presents or asked not to be
// disturbed, with at most a column of notes held back at a time.

#include <functional>

class QWidget;

// What happens to a note held back: it was shown once the desktop allowed,
// or it gave way to later notes, `laterNotes` of them, and is not shown.
struct QuietWaitCallbacks {
    std::function<void()> shown;
    std::function<void(int laterNotes)> gaveWay;
};

// Shows the note now, or, while the desktop asks for quiet, once it no longer
// does; `shown` runs right after it is shown. Notes held back stand in line,
// and a note gives way once as many later ones wait as one column of the
// stack holds (or show what they waited for): after a day of quiet the user
// meets the newest articles, a column of them, not a screen of notes. A note
// that cannot take its place in the line is shown at once.
void showWhenDesktopAllows(QWidget *note, const QuietWaitCallbacks &callbacks);
