#pragma once

// Runs a call on a thread of its own and waits for it with a bound, so that a
// reader that loops or expands without end fails the test instead of holding
// it. The overrunning call still holds references into the test, so the test
// program ends there with a fatal message naming what overran.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QtGlobal>

inline void runBounded(const char *what, std::chrono::milliseconds bound, std::function<void()> call)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, call = std::move(call)] {
        call();
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    const bool inTime = shared->done.wait_for(lock, bound, [&] { return shared->finished; });
    lock.unlock();
    if (!inTime)
        qFatal("%s did not finish within %lld ms", what, static_cast<long long>(bound.count()));
    worker.join();
}
