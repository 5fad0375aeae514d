#pragma once

// A sync point for the window's thread: returns once every call queued to it
// before this one has run. Queued calls and zero-time timers are posted
// events, which a thread takes in the order they were posted, so a call
// queued now runs after all of them. Where a test says that a queued step
// did not happen (a window hidden a moment after it was minimised), this is
// the moment that proves it had its chance.

#include <QCoreApplication>
#include <QTest>

#include <memory>

// Returns whether the call ran within the bound.
[[nodiscard]] inline bool runEarlierQueuedCalls(int boundMs = 10000)
{
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([reached] { return *reached; }, boundMs);
}
