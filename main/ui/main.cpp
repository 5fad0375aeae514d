// corvane: the main program. One window; closing it ends the program at once,
// without saving and without asking.

#include "form1.h"
#include "programicon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(programIcon());

    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
