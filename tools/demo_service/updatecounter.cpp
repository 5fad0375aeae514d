/*
 * Derives the counter from elapsed steady time: 1 plus whole periods. With a period of 120 s, 250
 * s elapsed gives 3.
 */
#include "tools/demo_service/updatecounter.h"

UpdateCounter::UpdateCounter(std::chrono::seconds period)
    : m_start(std::chrono::steady_clock::now()),
      m_period(period.count() > 0 ? period : std::chrono::seconds(1))
{
}

long long UpdateCounter::current() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return 1 + static_cast<long long>(elapsed / m_period);
}
