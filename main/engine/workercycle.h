#pragma once

// The polling loop of the worker thread: ask the service for the next blog,
// filter it, read its newest article, announce a new one with a note, move the
// cursor, pause, and again, until a stop request or a service failure.
// The loop owns no widget; it reaches the window only through WorkerHost.

#include "workersettings.h"

#include <QString>
#include <QStringList>

#include <atomic>

class FeedReader;
class ServiceClient;
class ShutdownLatch;

// What the loop needs of the main window.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;
    // Appends a status line; safe to call from the worker thread.
    virtual void AddStatus(const QString &str) = 0;
    // The filter list, language choice and interval as they are right now.
    virtual WorkerSettings settingsSnapshot() const = 0;
};

// Starts the note program with its five arguments: name, title, link, id,
// account. Returns whether it could be started; the loop goes on either way.
class NoteLauncher {
public:
    virtual ~NoteLauncher() = default;
    virtual bool startNote(const QStringList &arguments) = 0;
};

struct WorkerParts {
    WorkerHost &host;
    ServiceClient &service;
    FeedReader &feeds;
    NoteLauncher &notes;
    ShutdownLatch &shutdown;
    std::atomic<bool> &working;
    const std::atomic<bool> &exi_thread;
};

// Runs the whole loop on the calling thread and returns when it has ended;
// `working` is false and "退出工作线程！" written by then, however it ended.
void runWorkerLoop(const WorkerParts &parts);
