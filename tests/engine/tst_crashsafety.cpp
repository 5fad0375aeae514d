// Files on disk survive a process killed at any moment. A child process (this
// program, started again with --child) runs the worker loop without pauses
// against a stand-in service on 127.0.0.1 and saves config.xml over and over
// on a second thread; the test kills it with SIGKILL at random moments, a few
// hundred times. The moments follow the child's own progress, not the clock:
// each kill comes after a random number of its requests, plus a random
// sliver of time, so a slow machine (a sanitizer build, a loaded core) moves
// the cursor as far as a fast one. After every kill position.txt, each url/<id>.txt and
// config.xml must hold exactly something that was written whole, never a part
// or nothing, and the next child must go on from the cursor it finds.

#include "common/core/configxmlnames.h"
#include "main/engine/configfile.h"
#include "main/engine/worker.h"

#include "tests/support/answerbuilders.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/tempworkdir.h"

#include <QtTest>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <mutex>
#include <thread>

namespace {

const QString childOption = QStringLiteral("--child");
constexpr int kills = 300;
// A kill comes after 1 … this many requests of the child, then up to the
// sliver later, so that it may land in any step of a cycle.
constexpr quint32 maxRequestsBeforeKill = 4;
constexpr quint32 killSliverMs = 15;
constexpr int waitBound = 10000;
// Ids of one length: a cursor cut short would be no id at all.
constexpr int firstId = 100001;
constexpr int idCount = 20;

ConfigValues savedValues(int which)
{
    ConfigValues values;
    values.autoClose = which == 0;
    values.requestIntervalText = QStringLiteral("0");
    values.filterLines = { QStringLiteral("第%1套").arg(which), QString(200 * (which + 1), u'x') };
    return values;
}

// The two whole forms of config.xml the child alternates between.
QByteArray savedConfigBytes(int which)
{
    TempWorkDir scratch;
    saveConfig(scratch.filePath(QStringLiteral("config.xml")), savedValues(which));
    return scratch.readFile(QStringLiteral("config.xml"));
}

class SilentHost : public WorkerHost {
public:
    void AddStatus(const QString &) override { }
    WorkerSettings settingsSnapshot() const override { return { {}, 0, QStringLiteral("0") }; }
};

class NoNotes : public NoteLauncher {
public:
    bool startNote(const QStringList &) override { return true; }
};

// The child: the worker loop and config.xml saves until it is killed. It
// never ends by itself unless something failed, which the test reports.
int runChild()
{
    std::thread saver([] {
        for (int which = 0;; which = 1 - which)
            saveConfig(ConfigXml::fileName, savedValues(which));
    });
    saver.detach();
    SilentHost host;
    NoNotes notes;
    HttpClient http;
    std::atomic<bool> working { false };
    std::atomic<bool> stop { false };
    // The memory's file lies where the parent's working folder points the
    // cache folder, outside the folder whose files are checked.
    FeedMemory feedMemory;
    Worker worker(host, http, notes, feedMemory, working, stop);
    worker.run();
    return 3;
}

// The service and the feed server: each next-blog request gets the id after
// the cursor, each feed download a link never served before.
class StandInService {
public:
    StandInService()
    {
        server.setHandler([this](const RecordedRequest &request) {
            std::lock_guard lock(m_mutex);
            if (request.path() == "/corvane/main.php") {
                static const QRegularExpression position(QStringLiteral("position=(-?\\d+)"));
                const int cursor = position.match(QString::fromLatin1(request.body)).captured(1).toInt();
                const int id = cursor >= firstId ? firstId + (cursor - firstId + 1) % idCount : firstId;
                const QString idText = QString::number(id);
                m_ids.insert(idText.toLatin1());
                return Reply::ok(blogAnswer(QStringLiteral("博客"), idText, server.url("/feed/" + idText)));
            }
            const QByteArray link
                = "http://blog.example" + request.path() + "/" + QByteArray::number(++m_links);
            m_servedLinks.insert(link);
            return feedReply(QStringLiteral("文章"), QString::fromLatin1(link));
        });
    }

    bool servedId(const QByteArray &id) const
    {
        std::lock_guard lock(m_mutex);
        return m_ids.contains(id);
    }
    bool servedLink(const QByteArray &link) const
    {
        std::lock_guard lock(m_mutex);
        return m_servedLinks.contains(link);
    }

    LoopbackServer server;

private:
    mutable std::mutex m_mutex;
    QSet<QByteArray> m_ids;
    QSet<QByteArray> m_servedLinks;
    int m_links = 0;
};

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedAtRandomMomentsLeavesWholeFiles();
};

void TestCrashSafety::killedAtRandomMomentsLeavesWholeFiles()
{
    const QByteArrayList configForms { savedConfigBytes(0), savedConfigBytes(1) };
    QVERIFY(configForms.at(0) != configForms.at(1));

    TempWorkDir dir;
    dir.writeFile("user.txt", "abc");
    dir.writeFile("position.txt", "0");
    dir.writeFile("config.xml", configForms.at(0));
    dir.makeFolder("url");
    dir.makeFolder("exclude");
    StandInService service;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QStringLiteral("CORVANE_SERVICE_HOST"), QString::fromLatin1(service.server.hostAndPort()));
    QRandomGenerator random(QRandomGenerator::global()->generate());
    QSet<QByteArray> cursorsSeen;
    int firstRequests = 0;

    for (int kill = 0; kill < kills; ++kill) {
        // Each child its own account, so that a request of the last one that
        // reaches the server late is not taken for one of this one's.
        const QByteArray account = "abc" + QByteArray::number(kill);
        dir.writeFile("user.txt", account);
        const QByteArray cursor = dir.readFile("position.txt");

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(dir.path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { childOption });
        QVERIFY2(child.waitForStarted(waitBound), qPrintable(child.errorString()));

        // The restarted loop asks for the blog after the cursor it found.
        const QByteArray accountField = "&account=" + account;
        const auto childRequests = [&]() -> QByteArrayList {
            QByteArrayList bodies;
            for (const RecordedRequest &request : service.server.requests()) {
                if (request.body.endsWith(accountField))
                    bodies.append(request.body);
            }
            return bodies;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!childRequests().isEmpty(), waitBound);
        QCOMPARE(childRequests().constFirst(), "action=get&position=" + cursor + accountField);
        ++firstRequests;

        // The n-th request follows the (n-1)-th cursor write, so the cursor
        // has moved at least n-1 ids by the kill, however slow the child.
        const int requestsBeforeKill = 1 + static_cast<int>(random.bounded(maxRequestsBeforeKill));
        QTRY_VERIFY_WITH_TIMEOUT(childRequests().size() >= requestsBeforeKill, waitBound);
        QThread::msleep(random.bounded(killSliverMs));
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        QVERIFY(child.waitForFinished(waitBound));

        const QByteArray position = dir.readFile("position.txt");
        QVERIFY2(position == "0" || service.servedId(position), "position.txt: " + position);
        cursorsSeen.insert(position);
        const QStringList linkFiles = QDir(dir.filePath("url")).entryList({ "*.txt" }, QDir::Files);
        for (const QString &name : linkFiles) {
            const QByteArray link = dir.readFile("url/" + name);
            QVERIFY2(service.servedLink(link), qPrintable(name + ": " + link));
            QVERIFY2(link.startsWith("http://blog.example/feed/" + name.chopped(4).toLatin1() + "/"),
                qPrintable(name + ": " + link));
        }
        const QByteArray config = dir.readFile("config.xml");
        QVERIFY2(configForms.contains(config), "config.xml: " + config.left(200));
    }

    qInfo("%d kills; the cursor was found at %lld different ids", firstRequests,
        static_cast<long long>(cursorsSeen.size()));
    // Kills that all landed before the first cycle ended would prove nothing.
    // With the kills tied to the child's requests the cursor moves about 1.5
    // ids a kill on average, so it goes round the ids many times over.
    QVERIFY(cursorsSeen.size() > idCount / 2);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(childOption))
        return runChild();
    TestCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashsafety.moc"
