// The cost of one worker cycle on loopback, without a note: the real loop
// (Worker::run) with an interval of 0, against a local server that hands out
// one blog whose ~100 KB feed is already announced, so every cycle reads the
// cursor and account files, posts to the service, downloads and parses the
// feed, reads the link file and rewrites the cursor, and starts no note.
//
// Baseline: curl fetching the same two addresses (the post, then the feed as
// a GET) from the same server, one curl process per iteration, as a client
// that only transfers would. Two curl figures are printed: the wall time per
// process (start-up included) and curl's own transfer time (time_total of
// both requests), which leaves the process start-up out.
//
// The worker runs twice over: with its files in a folder on the disk, and in
// memory (tmpfs at /dev/shm, where a sync returns at once), so the disk's
// wait for the cursor's durable replace (its data synced before the rename,
// its folder after it) shows on its own line.
//
// Usage: bench_cycle_cost [iterations]     (default 200)

#include "feeds/feedparser.h"
#include "main/engine/feedreader.h"
#include "main/engine/serviceclient.h"
#include "main/engine/statustexts.h"
#include "main/engine/worker.h"
#include "statefiles/statefiles.h"

#include "tests/support/answerbuilders.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/tempworkdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

QByteArray feedOfAbout100KB()
{
    QByteArray items;
    for (int i = 0; items.size() < 100 * 1024; ++i) {
        items += "<item><title>Article " + QByteArray::number(i) + "</title><link>http://blog.example/"
            + QByteArray::number(i) + "</link><description>" + QByteArray(1500, 'd')
            + "</description><pubDate>Mon, 01 Jan 2024 00:00:00 +0000</pubDate></item>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>c</title>" + items
        + "</channel></rss>";
}

// Stops the loop after the given number of pauses.
class CountingHost : public WorkerHost {
public:
    CountingHost(std::atomic<bool> &stop, int cycles) : m_stop(stop), m_cycles(cycles) { }
    void AddStatus(const QString &str) override
    {
        if (str == StatusText::pausing && ++pauses >= m_cycles)
            m_stop = true;
        if (str == StatusText::startingNote || str == StatusText::feedDownloadFailed
            || str == StatusText::feedParseFailed)
            ++unexpected;
    }
    WorkerSettings settingsSnapshot() const override { return { {}, 0, QStringLiteral("0") }; }
    int pauses = 0;
    int unexpected = 0;

private:
    std::atomic<bool> &m_stop;
    int m_cycles;
};

class NoNotes : public NoteLauncher {
public:
    bool startNote(const QStringList &) override { return false; }
};

// Wall time of `cycles` cycles of the real loop, in ms.
double timeWorkerCycles(int cycles, const QString &folder, int &unexpected)
{
    QDir::setCurrent(folder);
    HttpClient http;
    NoNotes notes;
    std::atomic<bool> working { true };
    std::atomic<bool> stop { false };
    CountingHost host(stop, cycles);
    // The feed memory's file on the same disk (or tmpfs) as the working files.
    FeedMemory feedMemory(QDir(folder).filePath(QStringLiteral("feed-memory.json")));
    Worker worker(host, http, notes, feedMemory, working, stop);
    QElapsedTimer clock;
    clock.start();
    worker.run();
    const double ms = clock.nsecsElapsed() / 1e6;
    unexpected += host.unexpected + (host.pauses == cycles ? 0 : 1);
    return ms;
}

struct CurlTimes {
    double wallMs = 0; // process start to exit
    double transferMs = 0; // curl's time_total of both requests
    int failures = 0;
};

CurlTimes timeCurl(const QString &curl, int iterations, const QString &serviceUrl, const QString &feedUrl)
{
    const QStringList arguments { "-s", "-o", "/dev/null", "-w", "%{time_total}\\n", "-d",
        "action=get&position=57&account=abc", serviceUrl, "--next", "-s", "-o", "/dev/null", "-w",
        "%{time_total}\\n", feedUrl };
    CurlTimes times;
    for (int i = 0; i < iterations; ++i) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        process.start(curl, arguments);
        if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
            ++times.failures;
            continue;
        }
        times.wallMs += clock.nsecsElapsed() / 1e6;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                times.transferMs += line.toDouble() * 1000;
        }
    }
    return times;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The two pieces of a cycle that curl has no counterpart for, timed alone.
double timeFeedParse(const QByteArray &feed, int iterations)
{
    QElapsedTimer clock;
    clock.start();
    int found = 0;
    for (int i = 0; i < iterations; ++i)
        found += std::holds_alternative<LatestArticle>(parseLatestArticle(feed)) ? 1 : 0;
    return found == iterations ? clock.nsecsElapsed() / 1e6 / iterations : -1;
}

struct StateFileTimes {
    double allMs = 0;
    double writeMs = 0; // the cursor's atomic replace, its two syncs included
};

StateFileTimes timeStateFiles(int iterations, const QString &folder)
{
    QDir::setCurrent(folder);
    QElapsedTimer clock;
    clock.start();
    qint64 writeNs = 0;
    for (int i = 0; i < iterations; ++i) {
        ReadStateText(cursorFilePath);
        ReadStateText(accountFilePath);
        StateFileExists(blockMarkerPath("57"));
        if (StateFileExists(linkFilePath("57")))
            ReadStateText(linkFilePath("57"));
        const qint64 before = clock.nsecsElapsed();
        WriteStateText(cursorFilePath, "57");
        writeNs += clock.nsecsElapsed() - before;
    }
    return { clock.nsecsElapsed() / 1e6 / iterations, writeNs / 1e6 / iterations };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty()) {
        std::fprintf(stderr, "needs curl for the baseline\n");
        return 1;
    }

    LoopbackServer server;
    const QByteArray feed = feedOfAbout100KB();
    const QByteArray answer = blogAnswer(QStringLiteral("b"), QStringLiteral("57"), server.url("/feed.xml"));
    server.setHandler([&](const RecordedRequest &request) {
        return request.path() == "/corvane/main.php" ? Reply::ok(answer)
                                                     : Reply::ok(feed, "application/rss+xml");
    });
    qputenv("CORVANE_SERVICE_HOST", server.hostAndPort());

    // The same working files twice: in a folder on the disk the program
    // would use, and in memory (tmpfs), where a sync returns at once.
    // The difference is the wait for the disk that the cursor's durable
    // replace costs; it depends on the disk and on what else writes to it,
    // not on the program, so both figures are printed.
    TempWorkDir dir;
    QTemporaryDir memoryDir(QStringLiteral("/dev/shm/corvane-cycle-XXXXXX"));
    std::vector<QString> folders { dir.path() };
    if (memoryDir.isValid())
        folders.push_back(memoryDir.path());
    for (const QString &folder : folders) {
        QDir(folder).mkpath(QStringLiteral("url"));
        QDir(folder).mkpath(QStringLiteral("exclude"));
        writeFile(folder + "/user.txt", "abc");
        writeFile(folder + "/position.txt", "57");
        writeFile(folder + "/url/57.txt", "http://blog.example/0"); // already announced: no note
    }

    const QString serviceUrl = server.url("/corvane/main.php");
    const QString feedUrl = server.url("/feed.xml");
    int unexpected = 0;
    for (const QString &folder : folders)
        timeWorkerCycles(10, folder, unexpected); // warm-up of all
    timeCurl(curl, 10, serviceUrl, feedUrl);
    server.clearRequests();

    // Interleaved rounds, so that drift in the machine (another program's
    // disk writes slow the cursor's syncs) hits every side alike.
    constexpr int rounds = 10;
    std::vector<double> oursMs(folders.size(), 0.0);
    CurlTimes curlTimes;
    for (int round = 0; round < rounds; ++round) {
        const int n = iterations / rounds + (round < iterations % rounds ? 1 : 0);
        if (n == 0)
            continue;
        for (size_t i = 0; i < folders.size(); ++i)
            oursMs[i] += timeWorkerCycles(n, folders[i], unexpected);
        const CurlTimes part = timeCurl(curl, n, serviceUrl, feedUrl);
        curlTimes.wallMs += part.wallMs;
        curlTimes.transferMs += part.transferMs;
        curlTimes.failures += part.failures;
        server.clearRequests();
    }
    QDir::setCurrent(dir.path());
    if (unexpected != 0 || curlTimes.failures != 0) {
        std::fprintf(stderr, "runs went wrong: %d unexpected cycles, %d failed curl runs\n", unexpected,
            curlTimes.failures);
        return 1;
    }

    const double onDisk = oursMs[0] / iterations;
    const double curlWall = curlTimes.wallMs / iterations;
    const double curlTransfer = curlTimes.transferMs / iterations;
    std::printf("one cycle on loopback, %d iterations, feed %lld bytes, no note\n", iterations,
        static_cast<long long>(feed.size()));
    std::printf("%-62s %10s\n", "", "per iter.");
    std::printf("%-62s %7.3f ms\n", "curl, one process (start-up + post + GET)", curlWall);
    std::printf("%-62s %7.3f ms\n", "curl, its own transfer time (post + GET, no start-up)", curlTransfer);
    std::printf("%-62s %7.3f ms\n", "worker cycle, files on disk (files + post + GET + parse)", onDisk);
    std::printf("%-62s %7.3f ms\n", "  of which: feed parse alone (whole 100 KB document)",
        timeFeedParse(feed, iterations));
    const StateFileTimes stateFiles = timeStateFiles(iterations, dir.path());
    std::printf(
        "%-62s %7.3f ms\n", "  of which: state files alone (4 reads/tests, 1 write)", stateFiles.allMs);
    std::printf("%-62s %7.3f ms\n", "    of which: the write (atomic replace, data and folder sync)",
        stateFiles.writeMs);
    if (folders.size() > 1) {
        const double inMemory = oursMs[1] / iterations;
        const StateFileTimes memoryFiles = timeStateFiles(iterations, folders[1]);
        std::printf(
            "%-62s %7.3f ms\n", "worker cycle, files in memory (tmpfs: no wait for the disk)", inMemory);
        std::printf("%-62s %7.3f ms\n", "  of which: the write in memory", memoryFiles.writeMs);
        std::printf(
            "the disk's wait for the cursor's syncs: %.3f ms a cycle (kept: a power cut after the write "
            "brings back neither an empty cursor nor the old one)\n",
            stateFiles.writeMs - memoryFiles.writeMs);
        std::printf("worker / curl transfer: %.2fx with files in memory (goal: at most 1.5x), "
                    "%.2fx with files on this disk\n",
            inMemory / curlTransfer, onDisk / curlTransfer);
    } else {
        std::printf("worker / curl transfer: %.2fx with files on this disk (goal: at most 1.5x; no tmpfs at "
                    "/dev/shm to show the disk's share)\n",
            onDisk / curlTransfer);
    }
    std::printf("worker / curl process: %.2fx\n", onDisk / curlWall);
    return 0;
}
