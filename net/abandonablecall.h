#pragma once

// Calls that may never return, run where a caller can walk away from them.
// getaddrinfo on a dead DNS server and libproxy fetching a PAC script from a
// server that never answers cannot be cut short, so each such call runs on a
// detached thread of its own; the caller waits for it as long as it cares to
// and then leaves it to itself. What the thread uses after that (its share of
// the call's state, its cap) it holds itself or is never destroyed, so a call
// that returns while the program ends finds nothing gone.
//
// Every kind of call has a cap on its threads that have not returned. Only
// calls that hang for good let them pile up; past the cap the next call
// fails at once (with a warning in corvane.net) instead of adding another
// stuck thread.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

class AbandonableCallCap {
public:
    // kind names the calls in the warning ("name lookups").
    AbandonableCallCap(QString kind, int maxUnfinished);
    AbandonableCallCap(const AbandonableCallCap &) = delete;
    AbandonableCallCap &operator=(const AbandonableCallCap &) = delete;

    // Threads of this kind whose call has not returned yet.
    int unfinished() const;

private:
    friend bool runAbandonable(AbandonableCallCap &cap, std::function<void()> body);
    bool tryEnter();
    void leave();

    mutable std::mutex m_mutex;
    const QString m_kind;
    const int m_maxUnfinished;
    int m_unfinished = 0;
};

// Runs body on a detached thread counted against cap; the count drops when
// body returns. False when the cap is reached or no thread could be started,
// with a warning saying which.
bool runAbandonable(AbandonableCallCap &cap, std::function<void()> body);

// One call in flight and the way its result is handed over: under a mutex,
// so that the hand-over is ordered for the reader (and for ThreadSanitizer).
template <typename Result> class AbandonableCall {
public:
    using Clock = std::chrono::steady_clock;

    // Starts call; once it has returned, wake runs on the call's thread,
    // unless abandon() came first. nullptr when runAbandonable refused. The
    // cap must never be destroyed.
    static std::shared_ptr<AbandonableCall> start(
        AbandonableCallCap &cap, std::function<Result()> call, std::function<void()> wake = {})
    {
        auto state = std::make_shared<State>();
        state->wake = std::move(wake);
        const bool started = runAbandonable(cap, [state, call = std::move(call)] {
            std::optional<Result> result;
            try {
                result = call();
            } catch (...) {
                // A call that throws has returned all the same; it is
                // finished without a result.
            }
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->finished = true;
            state->changed.notify_all();
            if (state->wake)
                state->wake();
        });
        if (!started)
            return nullptr;
        return std::shared_ptr<AbandonableCall>(new AbandonableCall(std::move(state)));
    }

    bool finished() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }

    // What the call returned; nullopt while it runs, or when it threw.
    std::optional<Result> result() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->result;
    }

    // Waits until the call has returned (true), the deadline has passed or
    // stop is requested.
    bool waitUntil(std::stop_token stop, Clock::time_point deadline) const
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_until(lock, stop, deadline, [&] { return m_state->finished; });
    }

    // No wake from now on: whatever it reaches may be gone by the time the
    // call returns.
    void abandon()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->wake = nullptr;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool finished = false;
        std::optional<Result> result;
        std::function<void()> wake;
    };

    explicit AbandonableCall(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    std::shared_ptr<State> m_state;
};
