#include "main/ui/tmythread.h"

#include "main/ui/form1.h"

TMyThread::TMyThread(TForm1 *form, uint stackSize) : frm(form)
{
    if (stackSize > 0)
        setStackSize(stackSize);
    start();
    // QThread::start() reports no failure but leaves the thread neither
    // running nor finished; a thread that started is one or the other from
    // then on.
    m_started = isRunning() || isFinished();
}

void TMyThread::join()
{
    wait();
    const std::lock_guard ended(m_running);
}

// The thread's outermost frame: an exception leaving it would end the
// program. The loop catches its own; this is the last guard.
void TMyThread::run()
{
    const std::lock_guard running(m_running);
    try {
        frm->ThreadFun();
    } catch (...) {
        // Nothing here can be told or mended without risking another throw.
    }
}
