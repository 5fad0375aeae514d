/*
 * Backs the worker's waits with real time: deadlines run on the steady clock, unmoved by changes
 * to the wall clock, and only the end time shown to the user reads the time of day.
 */
#include "main/engine/workerclock.h"

WorkerClock::TimePoint SteadyWorkerClock::now() const
{
    return std::chrono::steady_clock::now();
}

QDateTime SteadyWorkerClock::timeOfDayIn(std::chrono::milliseconds delay) const
{
    return QDateTime::currentDateTime().addMSecs(delay.count());
}

bool SteadyWorkerClock::waitUntil(std::unique_lock<std::mutex> &lock, std::condition_variable_any &wake,
    std::stop_token stop, TimePoint deadline, const std::function<bool()> &ended)
{
    return wake.wait_until(lock, stop, deadline, ended);
}

WorkerClock &steadyWorkerClock()
{
    static SteadyWorkerClock clock;
    return clock;
}
