// The waits between the tries of an account check started at login.

#include "main/ui/loginretries.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace {

constexpr std::chrono::minutes firstRetryDelay(1);
// A network that comes up late in the day is still noticed within this.
constexpr std::chrono::minutes longestRetryDelay(15);

} // namespace

TimerRetryClock::TimerRetryClock() : m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
}

TimerRetryClock::~TimerRetryClock() = default;

void TimerRetryClock::startOnce(std::chrono::milliseconds delay, std::function<void()> due)
{
    m_timer->disconnect();
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), std::move(due));
    m_timer->start(delay);
}

void TimerRetryClock::stop()
{
    m_timer->stop();
}

std::chrono::minutes loginRetryDelay(int failedTries)
{
    // Doubling from the first wait; past 15 minutes the shift no longer
    // matters, so it stops growing before it could overflow.
    const int doublings = std::clamp(failedTries - 1, 0, 4);
    return std::min(firstRetryDelay * (1 << doublings), longestRetryDelay);
}
