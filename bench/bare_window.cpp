// The floor for the note's start-up: a bare Qt window of the note's size and
// nothing else. With CORVANE_EXIT_WHEN_SHOWN set it quits right after its
// first expose, exactly as plimsor does, so note_startup.sh can time both the
// same way.

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {

class FirstExposeQuitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && event->type() == QEvent::Expose && window->isExposed()) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            window->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(327, 100);
    window.show();
    if (qEnvironmentVariableIsSet("CORVANE_EXIT_WHEN_SHOWN"))
        window.windowHandle()->installEventFilter(new FirstExposeQuitter(window.windowHandle()));
    return app.exec();
}
