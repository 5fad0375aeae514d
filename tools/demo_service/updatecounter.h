#pragma once

// The number that "{n}" stands for in a blog's articles. It starts at 1 and
// goes up by one each period of wall-clock time while the service runs, so
// that the blog seems to publish a new article now and then and the program
// announces it again on its next visit.

#include <chrono>

class UpdateCounter {
public:
    explicit UpdateCounter(std::chrono::seconds period);

    long long current() const;

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::seconds m_period;
};
