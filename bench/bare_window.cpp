// The floor for the note's start-up: a bare Qt window of the note's size and
// nothing else. It quits on its first expose through the very code plimsor
// uses, so note_startup.sh times both the same way.

#include "exitwhenshown.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(327, 100);
    window.show();
    exitWhenShownIfAsked(window.windowHandle());
    return app.exec();
}
