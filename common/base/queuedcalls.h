#pragma once

// Calls handed from any thread to the thread an object lives in, run there
// one after another in the order they were handed over.
//
// Qt's queued invokeMethod does the same, but its hand-over runs through
// Qt's posted-event queue under a QMutex that ThreadSanitizer cannot see, so
// every queued call looked like a race and had to be suppressed wholesale.
// Here the call travels in an event of our own, and the hand-over is told to
// ThreadSanitizer (a release after the last write of the sending thread, an
// acquire before the first read of the receiving one), so what a call does
// on the window's thread is checked like any other code.

#include <QObject>

#include <functional>

class QueuedCalls : public QObject {
public:
    explicit QueuedCalls(QObject *parent = nullptr);

    // Runs `call` on this object's thread, later, never inside post(), even
    // when post() is called on that thread. Calls still queued when this
    // object is destroyed are dropped unrun. Safe from any thread.
    void post(std::function<void()> call);

protected:
    bool event(QEvent *event) override;
};
