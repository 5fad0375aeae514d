/*
 * Quits the application right after a given window is first exposed, but only when
 * CORVANE_EXIT_WHEN_SHOWN is set. An event filter, parented to the window, watches it and queues
 * the quit.
 */
#include "note/exitwhenshown.h"

#include <QCoreApplication>
#include <QEvent>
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
            // Queued, so the expose is handled (and painted) first.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            // Taken off after the first visible expose, so later exposes queue no further quits.
            window->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

void exitWhenShownIfAsked(QWindow *window)
{
    if (!window || !qEnvironmentVariableIsSet("CORVANE_EXIT_WHEN_SHOWN"))
        return;
    window->installEventFilter(new FirstExposeQuitter(window));
}
