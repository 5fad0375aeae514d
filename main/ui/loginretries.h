#pragma once

// When corvane starts with the session (--start), the network is often not up
// yet and the account check cannot reach the service. Rather than stay idle
// all day behind its icon, the window tries again after the waits of
// retryDelay() (main/engine/retrydelay.h), as the worker does, until the check
// gets an answer or the user clicks.

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// When the next try is due. The window's is a timer; tests bring their own,
// so that a retry is a call, not a wait of minutes.
class RetryClock {
public:
    virtual ~RetryClock() = default;
    // Runs `due` once after `delay`, replacing any try still pending.
    virtual void startOnce(std::chrono::milliseconds delay, std::function<void()> due) = 0;
    virtual void stop() = 0;
};

class TimerRetryClock : public RetryClock {
public:
    TimerRetryClock();
    ~TimerRetryClock() override;
    void startOnce(std::chrono::milliseconds delay, std::function<void()> due) override;
    void stop() override;

private:
    std::unique_ptr<QTimer> m_timer;
};
