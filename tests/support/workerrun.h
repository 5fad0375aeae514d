#pragma once

// One run of the worker loop for the engine and fault tests: real state files in a
// temporary working directory, a feed memory of its own, a stand-in service on 127.0.0.1, the window
// replaced by a recorder of status lines and the note program by a recorder
// of arguments, the clock by one the test moves (every wait runs out at once
// unless the test holds it). The loop runs on a thread of its own and is
// waited for with a bound, so a fault that holds the worker shows as a failed
// test, not a hang.

#include "main/engine/statustexts.h"
#include "main/engine/worker.h"

#include "tests/support/answerbuilders.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/manualworkerclock.h"
#include "tests/support/recordinglauncher.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

// Whether a status line says when the worker asks the service again.
inline bool isRetryLine(const QString &line)
{
    const QString before = StatusText::retryingAt.section(QStringLiteral("%1"), 0, 0);
    const QString after = StatusText::retryingAt.section(QStringLiteral("%1"), 1);
    return line.startsWith(before) && line.endsWith(after) && line != StatusText::retryingAt;
}

// Raises the stop request after the given number of waits (pauses, and
// waits before asking the service again), as a Stop click during the last
// wait would.
class RecordingHost : public WorkerHost {
public:
    RecordingHost(std::atomic<bool> &stopRequest, int stopAfterWaits)
        : m_stopRequest(stopRequest), m_stopAfterWaits(stopAfterWaits)
    {
    }

    void AddStatus(const QString &str) override
    {
        std::lock_guard lock(m_mutex);
        m_lines += str;
        if (str == StatusText::pausing)
            m_settingsReadSincePausing = false;
        if (str == StatusText::pausing || isRetryLine(str)) {
            if (++m_waits >= m_stopAfterWaits)
                m_stopRequest = true;
        }
    }

    void workerStateChanged(const WorkerState &state) override
    {
        std::lock_guard lock(m_mutex);
        m_states += state;
    }

    QList<WorkerState> states() const
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }

    WorkerSettings settingsSnapshot() const override
    {
        std::lock_guard lock(m_mutex);
        m_settingsReadSincePausing = true;
        return m_settings;
    }

    // Whether the worker has read the settings since its last pause began.
    // It reads the pause's length last before it waits, so once this is true
    // the worker is waiting, or about to.
    bool readSettingsSincePausing() const
    {
        std::lock_guard lock(m_mutex);
        return m_settingsReadSincePausing;
    }

    void setSettings(const WorkerSettings &settings)
    {
        std::lock_guard lock(m_mutex);
        m_settings = settings;
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    mutable bool m_settingsReadSincePausing = false;
    WorkerSettings m_settings { {}, 0, QStringLiteral("0") };
    QList<WorkerState> m_states;
    std::atomic<bool> &m_stopRequest;
    int m_stopAfterWaits;
    int m_waits = 0;
};

class WorkerRun {
public:
    // Every wait of the client is cut to a second, and every exchange to
    // three, so that the faults that hold a connection open cost little; the
    // bound on the whole run is far above what any of them may take.
    static constexpr std::chrono::milliseconds clientTimeout { 1000 };
    static constexpr std::chrono::seconds runBound { 20 };

    // The feed memory lives in a folder of its own, outside the working
    // folder, unless the test names a file (to give a second run the memory
    // of a first, as a restart does); its clock is the test's.
    explicit WorkerRun(int stopAfterWaits = 1, const QString &feedMemoryFile = {})
        : host(exi_thread, stopAfterWaits),
          feedMemory(feedMemoryFile.isEmpty() ? feedMemoryHome.filePath("feeds.json") : feedMemoryFile,
              [this] { return QDateTime::fromSecsSinceEpoch(clockSeconds, QTimeZone::utc()); })
    {
        dir.writeFile("user.txt", "abc");
        dir.writeFile("position.txt", "10");
        dir.makeFolder("url");
        dir.makeFolder("exclude");
        HttpLimits limits;
        limits.connectTimeout = clientTimeout;
        limits.idleTimeout = clientTimeout;
        limits.serviceDeadline = limits.feedDeadline = 3 * clientTimeout;
        http.setLimits(limits);
    }
    WorkerRun(const WorkerRun &) = delete;
    WorkerRun &operator=(const WorkerRun &) = delete;

    // Runs the loop to its end; false when it was still running after the
    // bound (it is then aborted, so the test can go on and report).
    bool run()
    {
        QElapsedTimer clock;
        clock.start();
        std::packaged_task<void()> task([this] { worker.run(); });
        auto finished = task.get_future();
        std::thread thread(std::move(task));
        const bool inTime = finished.wait_for(runBound) == std::future_status::ready;
        if (!inTime)
            worker.shutdown();
        thread.join();
        elapsedMs = clock.elapsed();
        return inTime;
    }

    // The service hands out the given answers in turn (500 once they are
    // used up); feeds are served by path, anything else is 404.
    void serve(
        const QList<QByteArray> &serviceAnswers, const QList<std::pair<QByteArray, QByteArray>> &feeds = {})
    {
        auto answers = std::make_shared<QList<QByteArray>>(serviceAnswers);
        service.setHandler([answers, feeds](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return answers->isEmpty() ? Reply::response(500, "gone") : Reply::ok(answers->takeFirst());
            for (const auto &[path, body] : feeds) {
                if (request.path() == path)
                    return Reply::ok(body, "application/rss+xml");
            }
            return Reply::response(404, "no such feed");
        });
    }

    QList<RecordedRequest> serviceRequests() const
    {
        QList<RecordedRequest> result;
        for (const RecordedRequest &request : service.requests()) {
            if (request.path() == "/corvane/main.php")
                result += request;
        }
        return result;
    }

    // The line that says the next try is due `sinceStart` after the run's
    // start on the worker's clock.
    static QString retryLineAt(std::chrono::minutes sinceStart)
    {
        return StatusText::retryLine(ManualWorkerClock::startOfDay().addSecs(sinceStart.count() * 60));
    }

    // Moves the feed memory's clock on.
    void advanceClock(std::chrono::seconds by) { clockSeconds += by.count(); }

    TempWorkDir dir;
    QTemporaryDir feedMemoryHome;
    std::atomic<qint64> clockSeconds { QDateTime::currentSecsSinceEpoch() };
    LoopbackServer service;
    ScopedEnv serviceHost { "CORVANE_SERVICE_HOST", service.hostAndPort() };
    HttpClient http;
    RecordingLauncher launcher;
    std::atomic<bool> working { true };
    std::atomic<bool> exi_thread { false };
    RecordingHost host;
    FeedMemory feedMemory;
    ManualWorkerClock clock;
    Worker worker { host, http, launcher, feedMemory, working, exi_thread, clock };
    qint64 elapsedMs = 0;
};
