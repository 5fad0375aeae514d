#include "idlememory.h"

#include "platform.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace {

// A second without drawing: long enough that the status lines of one step
// of the worker come in one burst, short enough that the pause after it is
// quiet from its start.
constexpr int settleMilliseconds = 1000;

// Every repaint of the window or of any of its children reaches the window
// as one update request; each one restarts the wait.
class SettleWatcher : public QObject {
public:
    explicit SettleWatcher(QWidget *window) : QObject(window)
    {
        m_settled.setSingleShot(true);
        m_settled.setInterval(settleMilliseconds);
        connect(&m_settled, &QTimer::timeout, this, [] { platform::returnUnusedMemory(); });
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
            m_settled.start();
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer m_settled;
};

} // namespace

void returnMemoryWhenWindowSettles(QWidget *window)
{
    new SettleWatcher(window);
}
