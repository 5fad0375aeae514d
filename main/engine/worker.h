#pragma once

// The worker: the polling loop of the main program and everything it needs,
// in one object. The loop asks the service for the next blog, filters it,
// reads its newest article, announces a new one with a note, moves the
// cursor, pauses, and again, until a stop request or a service failure. It
// owns no widget; it reaches the window only through WorkerHost.
//
// There is one way to end it from outside: shutdown(), from any thread.

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"
#include "main/engine/serviceclient.h"
#include "main/engine/workersettings.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

class HttpClient;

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

class Worker {
public:
    // The flags are the window's: `working` is lowered when the loop ends,
    // `exi_thread` is the user's Stop, noticed at the top of each cycle and
    // in the pause (see wakeForStop()). feedMemory is what the feeds' servers
    // said on earlier visits; its file is written at the end of each cycle
    // that changed it.
    Worker(WorkerHost &host, HttpClient &http, NoteLauncher &notes, FeedMemory &feedMemory,
        std::atomic<bool> &working, const std::atomic<bool> &exi_thread);
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Runs the whole loop on the calling thread and returns when it has
    // ended; `working` is false and "退出工作线程！" written by then, however
    // it ended.
    void run();

    // Ends the loop within moments, from any thread and at any time (before
    // run() too): a request in flight is cut off and a pause ends at once.
    // Unlike a Stop it does not wait for a request in flight; there is no
    // way back.
    void shutdown();

    // Called by the window once it has raised `exi_thread`: a pause under
    // way ends at once, so the loop ends without waiting out an interval of
    // up to days. A request in flight still finishes, within its bounds.
    void wakeForStop();

private:
    struct Blog;
    enum class Next { Cycle, EndLoop };

    Next runCycle();
    std::optional<Blog> receivedBlog(const NextBlogOutcome &outcome);
    bool isFilteredOut(const Blog &blog);
    void announceNewestArticle(const Blog &blog);
    void announce(const Blog &blog, const LatestArticle &latest);
    Next tail(const Blog &blog);
    // Sleeps for the given time, or until a Stop or shutdown(); false when
    // shutdown() ended it.
    bool pause(std::chrono::milliseconds duration);

    WorkerHost &m_host;
    HttpClient &m_http;
    ServiceClient m_service;
    FeedMemory &m_feedMemory;
    FeedReader m_feeds;
    NoteLauncher &m_notes;
    std::atomic<bool> &m_working;
    const std::atomic<bool> &m_stopRequest;

    std::stop_source m_shutdown;
    std::mutex m_pauseMutex;
    std::condition_variable_any m_pauseEnded;
};
