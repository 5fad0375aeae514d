// corvane: the main program. One window; closing it ends the program at once,
// without saving and without asking.
//
// With --per-user-folder (how the desktop's menu starts it) the program works
// in a folder of the user's own, prepared on first use; otherwise in the
// current folder.

#include "form1.h"
#include "idlememory.h"
#include "peruserfolder.h"
#include "programicon.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tessaly.corvane"));
    QApplication::setWindowIcon(programIcon());

    const bool perUserFolder = QApplication::arguments().mid(1).contains(perUserFolderOption);
    if (perUserFolder && !enterPerUserFolder())
        return 1;

    TForm1 Form1;
    if (perUserFolder)
        Form1.explainMissingAccount();
    Form1.show();
    returnMemoryWhenWindowSettles(&Form1);
    return QApplication::exec();
}
