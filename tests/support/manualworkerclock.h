#pragma once

// A worker clock the test moves itself, so that the worker's pauses and retry
// waits of minutes pass in no time. Two ways to run it:
// - running out (the default): a wait that nothing ends first runs out at
//   once, the clock jumping to its end; events scheduled at earlier times
//   (a wake, the network coming up) are fired on the way, in order, with the
//   worker's lock released, as the desktop would send them meanwhile;
// - held: a wait lasts until the test moves the clock past its end with
//   advance() or something else ends it, so a test can act during a wait.
// Every wait is recorded with the time it was asked to last.

#include "main/engine/workerclock.h"

#include <QDate>
#include <QList>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

class ManualWorkerClock : public WorkerClock {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit ManualWorkerClock(bool runningOut = true) : m_runningOut(runningOut) { }

    // Takes effect at the next wait.
    void setRunningOut(bool runningOut) { m_runningOut = runningOut; }

    // The wall clock at the start: a morning, so that a day's run stays on
    // one date.
    static QDateTime startOfDay() { return QDateTime(QDate(2026, 3, 2), QTime(6, 0)); }

    TimePoint now() const override
    {
        std::lock_guard guard(m_mutex);
        return m_now;
    }

    // Time on this clock since it was made.
    Duration elapsed() const { return now() - TimePoint(); }

    QDateTime timeOfDayIn(std::chrono::milliseconds delay) const override
    {
        const auto sinceStart = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()) + delay;
        return startOfDay().addMSecs(sinceStart.count());
    }

    bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable_any &wake,
        std::stop_token stop, TimePoint deadline, const std::function<bool()> &ended) override
    {
        {
            std::lock_guard guard(m_mutex);
            m_waits.append(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - m_now));
            m_waiter = { lock.mutex(), &wake };
        }
        bool result = false;
        if (m_runningOut)
            result = runOut(lock, stop, deadline, ended);
        else
            result = wake.wait(lock, stop, [&] { return ended() || now() >= deadline; }) && ended();
        std::lock_guard guard(m_mutex);
        m_waiter = {};
        return result;
    }

    // Moves the clock on; a held wait whose end it passes ends.
    void advance(Duration by)
    {
        Waiter waiter;
        {
            std::lock_guard guard(m_mutex);
            m_now += by;
            waiter = m_waiter;
        }
        if (!waiter.wake)
            return;
        // Taken and let go, so that the waiter is either before its test of
        // the time or already waiting: the notification cannot be lost.
        {
            std::lock_guard waiting(*waiter.mutex);
        }
        waiter.wake->notify_all();
    }

    // Runs `event` when a wait running out passes `at` (time since the start).
    void schedule(Duration at, std::function<void()> event)
    {
        std::lock_guard guard(m_mutex);
        m_events.emplace(TimePoint() + at, std::move(event));
    }

    // Every wait asked for so far, in order.
    QList<std::chrono::milliseconds> waits() const
    {
        std::lock_guard guard(m_mutex);
        return m_waits;
    }

    bool isWaiting() const
    {
        std::lock_guard guard(m_mutex);
        return m_waiter.wake != nullptr;
    }

private:
    struct Waiter {
        std::mutex *mutex = nullptr;
        std::condition_variable_any *wake = nullptr;
    };

    bool runOut(std::unique_lock<std::mutex> &lock, std::stop_token stop, TimePoint deadline,
        const std::function<bool()> &ended)
    {
        for (;;) {
            if (ended())
                return true;
            if (stop.stop_requested())
                return ended();
            std::function<void()> event;
            {
                std::lock_guard guard(m_mutex);
                const auto next = m_events.begin();
                if (next == m_events.end() || next->first > deadline) {
                    m_now = std::max(m_now, deadline);
                    return false;
                }
                m_now = std::max(m_now, next->first);
                event = std::move(next->second);
                m_events.erase(next);
            }
            lock.unlock();
            event();
            lock.lock();
        }
    }

    mutable std::mutex m_mutex;
    std::atomic<bool> m_runningOut;
    TimePoint m_now;
    Waiter m_waiter;
    std::multimap<TimePoint, std::function<void()>> m_events;
    QList<std::chrono::milliseconds> m_waits;
};
