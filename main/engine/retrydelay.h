#pragma once

// How long to wait before asking a service again that did not answer: the
// worker's next-blog request and the account check of a start at login go by
// the same rule, so that both back off alike.

#include <chrono>

// The wait after `failedTries` unanswered tries in a row (1 or more): 1, 2,
// 4, 8 minutes, then 15 minutes for as long as the failures last.
std::chrono::minutes retryDelay(int failedTries);

// The longest of those waits.
inline constexpr std::chrono::minutes longestRetryDelay { 15 };
