// The floors the benchmarks measure against: a bare Qt window and nothing
// else. Without arguments it is the size of the note's window and empty, the
// floor for the note's start-up; it quits on its first expose through the very
// code plimsor uses, so note_startup.sh times both the same way.
//
// With --chinese-label it shows one Chinese label in the default font, the
// floor for the main program's idle memory (idle_cost.sh): a window with
// Chinese text cannot do without a CJK font, and this one loads it the way any
// Qt program does, through fontconfig's fallback.

#include "note/exitwhenshown.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(327, 100);
    if (QApplication::arguments().mid(1).contains(QStringLiteral("--chinese-label"))) {
        auto *label = new QLabel(QStringLiteral("开始沙发"), &window);
        label->move(10, 10);
    }
    window.show();
    exitWhenShownIfAsked(window.windowHandle());
    return app.exec();
}
