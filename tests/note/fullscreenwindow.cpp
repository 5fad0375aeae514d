// A stand-in presentation for the note tests: one window, full-screen from the
// start, titled by its first argument, open until the process is ended.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("presentation"));
    window.showFullScreen();
    return app.exec();
}
