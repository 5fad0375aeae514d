#include "main/engine/retrydelay.h"

#include <algorithm>

namespace {

// Never sooner than this: a service that is down is not helped by being
// asked every few seconds, and a network that comes up ends the wait anyway.
constexpr std::chrono::minutes firstRetryDelay(1);

} // namespace

std::chrono::minutes retryDelay(int failedTries)
{
    // Doubling from the first wait; past the longest wait the shift no
    // longer matters, so it stops growing before it could overflow.
    const int doublings = std::clamp(failedTries - 1, 0, 4);
    return std::min(firstRetryDelay * (1 << doublings), longestRetryDelay);
}
