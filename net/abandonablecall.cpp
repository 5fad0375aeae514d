// Detached threads for calls that may never return, and their caps.

#include "net/abandonablecall.h"

#include "net/netlog.h"

#include <exception>
#include <thread>
#include <utility>

AbandonableCallCap::AbandonableCallCap(QString kind, int maxUnfinished)
    : m_kind(std::move(kind)), m_maxUnfinished(maxUnfinished)
{
}

int AbandonableCallCap::unfinished() const
{
    std::lock_guard lock(m_mutex);
    return m_unfinished;
}

bool AbandonableCallCap::tryEnter()
{
    std::lock_guard lock(m_mutex);
    if (m_unfinished >= m_maxUnfinished)
        return false;
    ++m_unfinished;
    return true;
}

void AbandonableCallCap::leave()
{
    std::lock_guard lock(m_mutex);
    --m_unfinished;
}

bool runAbandonable(AbandonableCallCap &cap, std::function<void()> body)
{
    if (!cap.tryEnter()) {
        qCWarning(netLog).noquote() << QStringLiteral("%1: %2 earlier calls still hang, none more is started")
                                           .arg(cap.m_kind)
                                           .arg(cap.m_maxUnfinished);
        return false;
    }
    try {
        std::thread([&cap, body = std::move(body)]() mutable {
            body();
            // What the call holds goes before the count drops, so that a
            // count of none means none of it is still in use.
            body = nullptr;
            cap.leave();
        }).detach();
    } catch (const std::exception &error) {
        // std::system_error when the system has no thread to give, or
        // std::bad_alloc.
        cap.leave();
        qCWarning(netLog).noquote() << QStringLiteral("%1: cannot start a thread: %2")
                                           .arg(cap.m_kind, QString::fromLocal8Bit(error.what()));
        return false;
    }
    return true;
}
