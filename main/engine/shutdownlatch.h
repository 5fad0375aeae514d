#pragma once

// The worker's pause. Nothing the user does shortens it (a Stop is noticed
// only after the pause), but the program's own shutdown must not wait for a
// pause of up to several days, so closing the window releases it.

#include <chrono>
#include <condition_variable>
#include <mutex>

class ShutdownLatch {
public:
    // Sleeps for the given time, or until release(); returns false when released.
    bool sleepFor(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(m_mutex);
        return !m_released.wait_for(lock, duration, [this] { return m_isReleased; });
    }

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_isReleased = true;
        }
        m_released.notify_all();
    }

    bool isReleased() const
    {
        std::lock_guard lock(m_mutex);
        return m_isReleased;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_isReleased = false;
};
