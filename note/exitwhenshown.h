#pragma once

class QWindow;

// For the start-up benchmark: when CORVANE_EXIT_WHEN_SHOWN is set, the program
// quits right after the window's first expose (its first frame has then been
// painted), so timing the whole process measures start to shown.
void exitWhenShownIfAsked(QWindow *window);
