#pragma once

// The clock the worker's waits run on. The program's is the system's steady
// clock; tests and the day-long benchmark bring one they move themselves, so
// that minutes of pauses and retry waits pass in no time.

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

class WorkerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~WorkerClock() = default;

    virtual TimePoint now() const = 0;

    // The time of day `delay` from now, to tell the user when a wait ends.
    virtual QDateTime timeOfDayIn(std::chrono::milliseconds delay) const = 0;

    // Waits as std::condition_variable_any::wait_until does, with `lock`
    // held on entry and on return: until `ended` is true (tested under the
    // lock whenever `wake` is notified), `stop` is requested, or this clock
    // reaches `deadline`. Returns what `ended` last said.
    virtual bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable_any &wake,
        std::stop_token stop, TimePoint deadline, const std::function<bool()> &ended)
        = 0;
};

// The program's clock: real time.
class SteadyWorkerClock : public WorkerClock {
public:
    TimePoint now() const override;
    QDateTime timeOfDayIn(std::chrono::milliseconds delay) const override;
    bool waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable_any &wake,
        std::stop_token stop, TimePoint deadline, const std::function<bool()> &ended) override;
};

// The one real clock, shared by every worker.
WorkerClock &steadyWorkerClock();
