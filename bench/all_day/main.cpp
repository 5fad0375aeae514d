// A day left alone, in no time: the real loop (Worker::run) on a worker
// clock that jumps to the end of each wait, against a local service that
// hands out a new article at every request it answers, through a day with
// the outages a laptop meets: a short Wi-Fi drop, a lunch break asleep (the
// machine wakes at its end, the network follows 20 seconds later), a captive
// portal's page in place of the service's answer, and a night with the
// router off. NetworkManager's word on the network and logind's on the wake
// reach the worker at their times, as the window passes them on.
//
// Figures: the requests the service saw (and how many of them failed), the
// notes started, and the longest time from the service being reachable
// again to the worker's next answered request, beside what an ideal client
// needs (it knows when the service is reachable, asks every interval while
// it is and at the first moment it is again, and never fails) and beside a
// worker that ends at the first failure, as it did before it waited to ask
// again.
//
// A sleeping machine makes no requests; here the lunch break is an outage
// whose end brings the wake, so a request that falls in it fails instead.
//
// Usage: bench_all_day [interval in minutes]     (default 10)

#include "main/engine/statustexts.h"
#include "main/engine/worker.h"

#include "tests/support/answerbuilders.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/manualworkerclock.h"
#include "tests/support/recordinglauncher.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;
using Minutes = std::chrono::minutes;
using Duration = ManualWorkerClock::Duration;

namespace {

// Times are since the start of the simulated day, 06:00.
struct Outage {
    const char *what;
    Duration from;
    Duration to;
    // How the service is missed: no answer at all, or a page that is not its XML.
    bool portalPage = false;
    // NetworkManager reports it (down at `from`, up at `to`); a portal it
    // does not see.
    bool reported = true;
    // The machine sleeps through it and wakes at `to`.
    bool asleep = false;
};

const Duration dayLength = 24h;

const std::vector<Outage> outages {
    { "Wi-Fi drop", 3h, 3h + 7min },
    { "lunch asleep", 7h, 8h + 20s, false, true, true },
    { "captive portal", 12h, 12h + 20min, true, false },
    { "night, router off", 19h, 23h },
};

const Outage *outageAt(Duration t)
{
    for (const Outage &outage : outages) {
        if (t >= outage.from && t < outage.to)
            return &outage;
    }
    return nullptr;
}

class DayHost : public WorkerHost {
public:
    explicit DayHost(Minutes interval) : m_interval(QString::number(interval.count())) { }
    void AddStatus(const QString &) override { }
    WorkerSettings settingsSnapshot() const override { return { {}, 0, m_interval }; }

private:
    const QString m_interval;
};

// What the service saw, in the day's time.
struct ServiceLog {
    std::mutex mutex;
    std::vector<Duration> answered;
    int failed = 0;
};

struct Figures {
    int requests = 0;
    int failed = 0;
    int notes = 0;
    Duration longestGap {};
};

// The longest time from the end of an outage to the next answered request.
Duration longestGapAfterRecovery(const std::vector<Duration> &answered)
{
    Duration longest {};
    for (const Outage &outage : outages) {
        for (const Duration t : answered) {
            if (t >= outage.to) {
                longest = std::max(longest, t - outage.to);
                break;
            }
        }
    }
    return longest;
}

Figures runWorkerThroughTheDay(Minutes interval)
{
    const TempWorkDir dir;
    dir.writeFile("user.txt", "abc");
    dir.writeFile("position.txt", "0");
    dir.makeFolder("url");
    dir.makeFolder("exclude");
    QTemporaryDir memoryHome;

    ManualWorkerClock clock;
    ServiceLog log;
    LoopbackServer service;
    const ScopedEnv serviceHost("CORVANE_SERVICE_HOST", service.hostAndPort());
    int blogs = 0;
    service.setHandler([&](const RecordedRequest &request) {
        const Duration now = clock.elapsed();
        if (request.path() != "/corvane/main.php") {
            const QByteArray path = request.path();
            const QByteArray id = path.mid(path.lastIndexOf('/') + 1);
            return Reply::ok(feedWith("t" + id, "http://blog.example/" + id), "application/rss+xml");
        }
        std::lock_guard lock(log.mutex);
        if (const Outage *outage = outageAt(now)) {
            ++log.failed;
            return outage->portalPage
                ? Reply::ok("<!DOCTYPE html><html><head><title>Log in</title></head><body></body></html>",
                    "text/html")
                : Reply::response(503, "unreachable");
        }
        log.answered.push_back(now);
        const QString id = QString::number(++blogs);
        return Reply::ok(blogAnswer("b" + id, id, service.url("/feed/" + id)));
    });

    HttpClient http;
    RecordingLauncher notes;
    std::atomic<bool> working { true };
    std::atomic<bool> stop { false };
    DayHost host(interval);
    FeedMemory feedMemory(memoryHome.filePath("feeds.json"));
    Worker worker(host, http, notes, feedMemory, working, stop, clock);
    worker.networkStateChanged(NetworkState::Online);

    for (const Outage &outage : outages) {
        if (!outage.reported)
            continue;
        if (outage.asleep) {
            clock.schedule(outage.from, [&] { worker.networkStateChanged(NetworkState::Offline); });
            clock.schedule(outage.to - 20s, [&] { worker.machineWoke(); });
        } else {
            clock.schedule(outage.from, [&] { worker.networkStateChanged(NetworkState::Offline); });
        }
        clock.schedule(outage.to, [&] { worker.networkStateChanged(NetworkState::Online); });
    }
    clock.schedule(dayLength, [&] {
        stop = true;
        worker.wakeForStop();
    });
    worker.run();

    Figures figures;
    std::lock_guard lock(log.mutex);
    figures.failed = log.failed;
    figures.requests = int(log.answered.size()) + log.failed;
    figures.notes = int(notes.notes().size());
    figures.longestGap = longestGapAfterRecovery(log.answered);
    return figures;
}

// Asks every interval while the service is reachable, and at the first
// moment it is again.
Figures idealClient(Minutes interval)
{
    std::vector<Duration> answered;
    for (Duration t {}; t < dayLength;) {
        if (const Outage *outage = outageAt(t)) {
            t = outage->to;
            continue;
        }
        answered.push_back(t);
        t += interval;
    }
    return { int(answered.size()), 0, int(answered.size()), longestGapAfterRecovery(answered) };
}

// Ends at the first request that fails.
Figures endingAtTheFirstFailure(Minutes interval)
{
    Figures figures;
    for (Duration t {}; t < dayLength; t += interval) {
        ++figures.requests;
        if (outageAt(t)) {
            figures.failed = 1;
            break;
        }
        ++figures.notes;
    }
    figures.longestGap = dayLength;
    return figures;
}

void printRow(const char *name, const Figures &figures)
{
    std::printf("%-34s %9d %7d %6d %14.1f\n", name, figures.requests, figures.failed, figures.notes,
        std::chrono::duration<double, std::ratio<60>>(figures.longestGap).count());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    if (minutes < 1) {
        std::fprintf(stderr, "usage: bench_all_day [interval in minutes, 1 or more]\n");
        return 2;
    }
    const Minutes interval(minutes);

    std::printf("A day from 06:00 with a %d-minute interval; outages:\n", minutes);
    for (const Outage &outage : outages) {
        std::printf("  %-18s %5.0f min from %02lld:%02lld%s\n", outage.what,
            std::chrono::duration<double, std::ratio<60>>(outage.to - outage.from).count(),
            (long long)(6 + std::chrono::duration_cast<std::chrono::hours>(outage.from).count()) % 24,
            (long long)std::chrono::duration_cast<Minutes>(outage.from).count() % 60,
            outage.asleep         ? ", a wake at its end"
                : outage.reported ? ""
                                  : ", not reported");
    }
    std::printf("\n%-34s %9s %7s %6s %14s\n", "", "requests", "failed", "notes", "longest gap");
    std::printf("%-34s %9s %7s %6s %14s\n", "", "", "", "", "after (min)");
    printRow("ideal client", idealClient(interval));
    printRow("corvane", runWorkerThroughTheDay(interval));
    printRow("ending at the first failure", endingAtTheFirstFailure(interval));
    return 0;
}
