#pragma once

// Notes the worker would have started, with their arguments, in place of the
// note program. The worker adds, the test reads, on different threads.

#include "main/engine/worker.h"

#include <QList>
#include <QStringList>

#include <mutex>

class RecordingLauncher : public NoteLauncher {
public:
    bool startNote(const QStringList &arguments) override
    {
        std::lock_guard lock(m_mutex);
        m_notes += arguments;
        return true;
    }

    QList<QStringList> notes() const
    {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }

private:
    mutable std::mutex m_mutex;
    QList<QStringList> m_notes;
};
