// Holding a new note back while the user presents or asked not to be
// disturbed.

#include "note/quietwait.h"

#include "platform/desktop.h"

#include <QTimer>
#include <QWidget>

namespace {

// The desktop sends no signal for a window going full-screen or for its
// do-not-disturb switch alike, so a waiting note asks again now and then: a
// few cheap questions every few seconds, the process asleep in between, and a
// note seen a moment after the presentation ends.
constexpr int askAgainMs = 2000;

} // namespace

void showWhenDesktopAllows(QWidget *note, const std::function<void()> &shown)
{
    if (!platform::desktopWantsQuiet()) {
        note->show();
        shown();
        return;
    }
    auto *askAgain = new QTimer(note);
    askAgain->setInterval(askAgainMs);
    QObject::connect(askAgain, &QTimer::timeout, note, [note, askAgain, shown] {
        if (platform::desktopWantsQuiet())
            return;
        askAgain->deleteLater();
        askAgain->stop();
        note->show();
        shown();
    });
    askAgain->start();
}
