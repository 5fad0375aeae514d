// The waits between the tries of an account check started at login.

#include "main/ui/loginretries.h"

#include <QObject>
#include <QTimer>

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
