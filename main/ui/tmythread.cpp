#include "main/ui/tmythread.h"

#include "main/ui/form1.h"

TMyThread::TMyThread(TForm1 *form) : frm(form)
{
    start();
}

void TMyThread::join()
{
    wait();
    const std::lock_guard ended(m_running);
}

void TMyThread::run()
{
    const std::lock_guard running(m_running);
    frm->ThreadFun();
}
