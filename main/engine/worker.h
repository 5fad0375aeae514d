#pragma once

// The worker: the polling loop of the main program and everything it needs,
// in one object. The loop asks the service for the next blog, filters it,
// reads its newest article, announces a new one with a note, moves the
// cursor, pauses, and again, until a stop request or the service's own
// refusal. A service that cannot be heard (no connection, a time-out, a
// failure status, an answer that is not its XML, such as a captive portal's
// page) is asked again after a growing wait, so that a program left alone all
// day rides out a night without network. It owns no widget; it reaches the
// window only through WorkerHost.
//
// There is one way to end it from outside: shutdown(), from any thread.

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"
#include "main/engine/serviceclient.h"
#include "main/engine/wakesignals.h"
#include "main/engine/workerclock.h"
#include "main/engine/workersettings.h"
#include "main/engine/workerstate.h"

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
    // How the worker stands now; called from the worker thread on every
    // change, after the status line that goes with it.
    virtual void workerStateChanged(const WorkerState &state) { (void)state; }
};

// Starts the note program with its five arguments: name, title, link, id,
// account. Returns whether it could be started; the loop goes on either way.
class NoteLauncher {
public:
    virtual ~NoteLauncher() = default;
    virtual bool startNote(const QStringList &arguments) = 0;
};

class Worker : public WakeSignals {
public:
    // The flags are the window's: `working` is lowered when the loop ends,
    // `exi_thread` is the user's Stop, noticed at the top of each cycle and
    // in the pause (see wakeForStop()). feedMemory is what the feeds' servers
    // said on earlier visits; its file is written at the end of each cycle
    // that changed it. The pauses and retry waits run on `clock`.
    Worker(WorkerHost &host, HttpClient &http, NoteLauncher &notes, FeedMemory &feedMemory,
        std::atomic<bool> &working, const std::atomic<bool> &exi_thread,
        WorkerClock &clock = steadyWorkerClock());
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

    // A network that comes up ends a retry wait at once. Until the first
    // call the state is Unknown.
    void networkStateChanged(NetworkState state) override;
    // A wake ends a pause or a retry wait, and the next blog is asked as soon
    // as the network is up again: at once where it is up, when it comes up
    // where it is down, and 30 seconds after the wake where nothing says.
    void machineWoke() override;

private:
    struct Blog;
    enum class Next { Cycle, EndLoop };
    // What ended a wait.
    enum class WaitEnd { TimeUp, Stop, Shutdown, Woke, NetworkUp };

    Next runCycle();
    std::optional<Blog> receivedBlog(const NextBlogOutcome &outcome);
    Next retryLater();
    bool isFilteredOut(const Blog &blog);
    void announceNewestArticle(const Blog &blog);
    void announce(const Blog &blog, const LatestArticle &latest);
    Next tail(const Blog &blog);
    // Waits for the given time on the clock, or until a Stop, shutdown(), a
    // wake or (with networkUpEnds) the network coming up.
    WaitEnd waitFor(std::chrono::milliseconds duration, bool networkUpEnds);
    // What follows the end of a pause or retry wait.
    Next afterWait(WaitEnd end);
    Next waitForNetworkAfterWake();
    void reportState(const WorkerState &state);
    // The handlers of a loop that ended by a failure; they throw nothing.
    void endedByFailure(const QString &message) noexcept;
    void reportEnd() noexcept;

    WorkerHost &m_host;
    HttpClient &m_http;
    ServiceClient m_service;
    FeedMemory &m_feedMemory;
    FeedReader m_feeds;
    NoteLauncher &m_notes;
    std::atomic<bool> &m_working;
    const std::atomic<bool> &m_stopRequest;

    WorkerClock &m_clock;
    // Unanswered requests in a row; the first answer sets it back to 0.
    int m_failedTries = 0;
    // Whether the network coming up may end the next retry wait early.
    bool m_earlyRetryAllowed = true;
    // The service's error text, once it has ended the loop.
    std::optional<QString> m_refusal;

    std::stop_source m_shutdown;
    // Guards what ends a wait early; each change is followed by a notify.
    std::mutex m_waitMutex;
    std::condition_variable_any m_waitEnded;
    NetworkState m_network = NetworkState::Unknown;
    // Counted rather than flagged: a wait ends on any change since it began.
    quint64 m_wakes = 0;
    quint64 m_networkComings = 0;
};
