#include "main/ui/tmythread.h"

#include "main/ui/form1.h"

TMyThread::TMyThread(TForm1 *form) : frm(form)
{
    start();
}

void TMyThread::run()
{
    frm->ThreadFun();
}
