// Holding a new note back while the user presents or asked not to be
// disturbed, with at most a column of notes held back at a time.

#include "note/quietwait.h"

#include "common/base/diagnostics.h"
#include "note/noteplacement.h"
#include "platform/core.h"
#include "platform/desktop.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// The desktop sends no signal for a window going full-screen, and not every
// notification service announces its do-not-disturb switch, so a waiting
// note asks again now and then: a few questions answered inside the process
// or by the bus every few seconds, the process asleep in between, and a note
// seen a moment after the presentation ends.
constexpr int askAgainMs = 2000;

// The window manager's frame is known only once a note is on screen, and a
// held note has not been yet: its column is counted with a title bar taller
// than the usual ones, so the notes that waited never spill into a second
// column.
constexpr int titleBarAllowance = 40;

int heldNotesAtMost(const QWidget *note)
{
    return notePlacesInColumn(
        platform::primaryWorkArea(), note->size().grownBy({ 0, titleBarAllowance, 0, 0 }));
}

} // namespace

void showWhenDesktopAllows(QWidget *note, const QuietWaitCallbacks &callbacks)
{
    if (!platform::desktopWantsQuiet()) {
        qCDebug(notesLog, "Shown: the desktop does not want quiet");
        note->show();
        callbacks.shown();
        return;
    }
    // Kept while the note is on screen too: notes that waited and are shown
    // still count against the older ones that wait, so that when the quiet
    // ends, whichever note asks first, no more than a column comes up.
    auto ticket = std::make_shared<platform::NoteWaitTicket>(platform::NoteWaitTicket::take());
    // Without a ticket (no folder for the locks, a full disk) the note could
    // not see the notes that wait after it, so it would never give way, and
    // any number could pile up unseen: it comes up at once instead.
    if (!ticket->holds()) {
        qCDebug(notesLog, "Shown: the desktop wants quiet, but the note has no place in the line");
        note->show();
        callbacks.shown();
        return;
    }
    qCDebug(notesLog, "Held back: the desktop wants quiet");
    auto *askAgain = new QTimer(note);
    askAgain->setInterval(askAgainMs);
    QObject::connect(askAgain, &QTimer::timeout, note, [note, askAgain, ticket, callbacks] {
        const int later = ticket->heldAfter();
        if (later >= heldNotesAtMost(note)) {
            askAgain->stop();
            callbacks.gaveWay(later);
            return;
        }
        if (platform::desktopWantsQuiet()) {
            qCDebug(notesLog, "Still held back: the desktop wants quiet");
            return;
        }
        askAgain->stop();
        qCDebug(notesLog, "Shown: the desktop no longer wants quiet");
        note->show();
        callbacks.shown();
    });
    askAgain->start();
}
