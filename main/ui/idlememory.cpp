#include "main/ui/idlememory.h"

#include "platform/desktop.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace {

// The pause after a worker step should be quiet from its start, so the wait
// is short. A status line that comes later than this costs only a second
// giving back (a few milliseconds) and the font pages read in again.
constexpr int settleMilliseconds = 300;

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
