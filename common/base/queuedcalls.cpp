#include "common/base/queuedcalls.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define CORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TSAN 1
#endif
#endif

#ifdef CORVANE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> call) : QEvent(eventType()), m_call(std::move(call)) { }

    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    void run() { m_call(); }

private:
    std::function<void()> m_call;
};

// The event is built whole before it is released and read only after it is
// acquired, and Qt frees it on the receiving thread after the call, so these
// two marks are the whole of the hand-over.
void markHandedOver([[maybe_unused]] CallEvent *event)
{
#ifdef CORVANE_TSAN
    __tsan_release(event);
#endif
}

void markTakenOver([[maybe_unused]] CallEvent *event)
{
#ifdef CORVANE_TSAN
    __tsan_acquire(event);
#endif
}

} // namespace

QueuedCalls::QueuedCalls(QObject *parent) : QObject(parent)
{
}

void QueuedCalls::post(std::function<void()> call)
{
    auto *event = new CallEvent(std::move(call));
    markHandedOver(event);
    // postEvent takes the event over, and frees it itself if this object is
    // gone by the time it would be delivered.
    QCoreApplication::postEvent(this, event);
}

bool QueuedCalls::event(QEvent *event)
{
    if (event->type() != CallEvent::eventType())
        return QObject::event(event);
    auto *call = static_cast<CallEvent *>(event);
    markTakenOver(call);
    call->run();
    return true;
}
