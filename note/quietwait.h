#pragma once

// Holding a new note back while the user presents or asked not to be
// disturbed.

#include <functional>

class QWidget;

// Shows the note now, or, while the desktop asks for quiet, once it no longer
// does; `shown` runs right after it is shown.
void showWhenDesktopAllows(QWidget *note, const std::function<void()> &shown);
