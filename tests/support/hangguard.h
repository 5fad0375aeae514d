#pragma once

// Fails the whole test program when a step does not return in time, so that a
// hang shows up as a failure with a name instead of a ctest time-out. It says
// nothing about speed: the bound is many times what the step needs.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class HangGuard {
public:
    HangGuard(const char *what, std::chrono::milliseconds bound)
        : m_thread([this, what, bound] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, bound, [this] { return m_finished; }))
                  qFatal("%s did not return within %lld ms", what, static_cast<long long>(bound.count()));
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread; // last, so that it starts once the rest is ready
};
