// The worker loop against a stand-in service and feed server on 127.0.0.1,
// with real state files in a temporary working directory. The window is
// replaced by a recorder of status lines, the note program by a recorder of
// the arguments it would have been started with.

#include "feedreader.h"
#include "serviceclient.h"
#include "shutdownlatch.h"
#include "statustexts.h"
#include "workercycle.h"

#include "loopbackserver.h"
#include "tempworkdir.h"

#include <QtTest>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;
namespace S = StatusText;

namespace {

// Ends the loop after the given number of pauses by raising the stop
// request, as a Stop click during the last pause would.
class RecordingHost : public WorkerHost {
public:
    RecordingHost(std::atomic<bool> &stopRequest, int stopAfterPauses)
        : m_stopRequest(stopRequest), m_stopAfterPauses(stopAfterPauses)
    {
    }

    void AddStatus(const QString &str) override
    {
        std::lock_guard lock(m_mutex);
        m_lines += str;
        if (str == S::pausing && m_lines.count(S::pausing) >= m_stopAfterPauses)
            m_stopRequest = true;
    }

    WorkerSettings settingsSnapshot() const override
    {
        std::lock_guard lock(m_mutex);
        return settings;
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    WorkerSettings settings{{}, 0, QStringLiteral("0")};

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    std::atomic<bool> &m_stopRequest;
    int m_stopAfterPauses;
};

class RecordingLauncher : public NoteLauncher {
public:
    bool startNote(const QStringList &arguments) override
    {
        notes += arguments;
        return true;
    }
    QList<QStringList> notes;
};

QByteArray blogAnswer(const QString &name, const QString &id, const QString &language, const QString &rssUrl,
                      const QString &extra = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><result><blog><name><![CDATA[%1]]></name>"
                          "<id>%2</id><domain>d.example</domain><language>%3</language><encode>utf-8</encode>"
                          "<rss_url>%4</rss_url>%5</blog></result>")
        .arg(name, id, language, rssUrl.toHtmlEscaped(), extra)
        .toUtf8();
}

QByteArray feedWith(const QString &title, const QString &link)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>c</title>"
                          "<item><title>%1</title><link>%2</link></item>"
                          "<item><title>older</title><link>http://blog.example/old</link></item></channel></rss>")
        .arg(title.toHtmlEscaped(), link.toHtmlEscaped())
        .toUtf8();
}

// One run of the loop: a working directory with the four kinds of state,
// the stand-in server, and the pieces the loop is made of.
class WorkerFixture {
public:
    explicit WorkerFixture(int stopAfterPauses = 1) : host(exi_thread, stopAfterPauses)
    {
        dir.writeFile("user.txt", "abc");
        dir.writeFile("position.txt", "10");
        dir.makeFolder("url");
        dir.makeFolder("exclude");
        qputenv("CORVANE_SERVICE_HOST", server.hostAndPort());
        HttpLimits limits;
        limits.connectTimeout = 5s;
        limits.idleTimeout = 5s;
        http.setLimits(limits);
    }
    ~WorkerFixture() { qunsetenv("CORVANE_SERVICE_HOST"); }

    // The service hands out the given answers in turn; feeds are served by path.
    void serve(const QList<QByteArray> &serviceAnswers, const QList<std::pair<QByteArray, QByteArray>> &feeds = {})
    {
        auto answers = std::make_shared<QList<QByteArray>>(serviceAnswers);
        auto feedMap = std::make_shared<QList<std::pair<QByteArray, QByteArray>>>(feeds);
        server.setHandler([answers, feedMap](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return answers->isEmpty() ? Reply::response(500, "gone") : Reply::ok(answers->takeFirst());
            for (const auto &[path, body] : *feedMap) {
                if (request.path() == path)
                    return Reply::ok(body, "application/rss+xml");
            }
            return Reply::response(404, "no such feed");
        });
    }

    QString feedUrl(const QString &path) const { return server.url(path); }

    void run()
    {
        runWorkerLoop({host, service, feeds, launcher, shutdown, working, exi_thread});
    }

    QList<RecordedRequest> serviceRequests() const
    {
        QList<RecordedRequest> result;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path() == "/corvane/main.php")
                result += request;
        }
        return result;
    }

    TempWorkDir dir;
    LoopbackServer server;
    HttpClient http;
    ServiceClient service{http};
    FeedReader feeds{http};
    RecordingLauncher launcher;
    ShutdownLatch shutdown;
    std::atomic<bool> working{true};
    std::atomic<bool> exi_thread{false};
    RecordingHost host;
};

} // namespace

class WorkerCycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneFullCycleAnnouncesTheNewestArticle()
    {
        WorkerFixture f;
        f.dir.writeFile("position.txt", "  007");
        f.serve({blogAnswer("小王的博客", "57", "cn", f.feedUrl("/feed/57"))},
                {{"/feed/57", feedWith("  第一篇 ", "\n http://blog.example/1 ")}});
        f.run();

        QCOMPARE(f.host.lines(), QStringList({S::enterWorker, S::blogPrefix + "小王的博客", S::readingFeed,
                                              S::startingNote, S::pausing, S::exitWorker}));
        QCOMPARE(f.launcher.notes,
                 QList<QStringList>({{"小王的博客", "第一篇", "http://blog.example/1", "57", "abc"}}));
        QCOMPARE(f.serviceRequests().at(0).body, QByteArray("action=get&position=7&account=abc"));
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        QCOMPARE(f.dir.readFile("url/57.txt"), QByteArray("http://blog.example/1"));
        QVERIFY(!f.working);
    }

    // Skipped blogs still move the cursor; every word found gives its own line.
    void filtersSkipTheBlogButMoveTheCursor_data()
    {
        QTest::addColumn<QStringList>("filterLines");
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<QString>("blogName");
        QTest::addColumn<QString>("blogLanguage");
        QTest::addColumn<bool>("blockMarker");
        QTest::addColumn<QStringList>("skipLines");

        QTest::newRow("word with blanks around it and an empty line")
            << QStringList{"  abc  ", "", "   "} << 0 << "xabcx" << "en" << false << QStringList{S::wordFiltered};
        QTest::newRow("two words in one name give two lines")
            << QStringList{"a", "b"} << 0 << "ab" << "en" << false
            << QStringList{S::wordFiltered, S::wordFiltered};
        QTest::newRow("Chinese only skips a blog whose language is CN in capitals")
            << QStringList{} << 1 << "n" << "CN" << false << QStringList{S::languageFiltered};
        QTest::newRow("English only skips a cn blog")
            << QStringList{} << 2 << "n" << "cn" << false << QStringList{S::languageFiltered};
        QTest::newRow("no language chosen skips every blog")
            << QStringList{} << -1 << "n" << "cn" << false << QStringList{S::languageFiltered};
        QTest::newRow("block marker") << QStringList{} << 0 << "n" << "cn" << true << QStringList{S::blocked};
    }

    void filtersSkipTheBlogButMoveTheCursor()
    {
        QFETCH(QStringList, filterLines);
        QFETCH(int, languageIndex);
        QFETCH(QString, blogName);
        QFETCH(QString, blogLanguage);
        QFETCH(bool, blockMarker);
        QFETCH(QStringList, skipLines);

        WorkerFixture f;
        f.host.settings.filterLines = filterLines;
        f.host.settings.languageIndex = languageIndex;
        if (blockMarker)
            f.dir.writeFile("exclude/57.txt", "57");
        f.serve({blogAnswer(blogName, "57", blogLanguage, f.feedUrl("/feed"))},
                {{"/feed", feedWith("t", "http://blog.example/1")}});
        f.run();

        const QStringList expected = QStringList{S::enterWorker, S::blogPrefix + blogName} + skipLines
            + QStringList{S::pausing, S::exitWorker};
        QCOMPARE(f.host.lines(), expected);
        QVERIFY(f.launcher.notes.isEmpty());
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
    }

    void filtersLetMatchingBlogsPass_data()
    {
        QTest::addColumn<QStringList>("filterLines");
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<QString>("blogLanguage");

        QTest::newRow("word search is case-sensitive") << QStringList{"abc"} << 0 << "en";
        QTest::newRow("English passes a blog whose language is CN in capitals") << QStringList{} << 2 << "CN";
        QTest::newRow("Chinese passes cn") << QStringList{} << 1 << "cn";
        QTest::newRow("both pass anything") << QStringList{} << 0 << "xx";
    }

    void filtersLetMatchingBlogsPass()
    {
        QFETCH(QStringList, filterLines);
        QFETCH(int, languageIndex);
        QFETCH(QString, blogLanguage);

        WorkerFixture f;
        f.host.settings.filterLines = filterLines;
        f.host.settings.languageIndex = languageIndex;
        f.dir.makeFolder("exclude/57.txt"); // a folder is no block marker
        f.serve({blogAnswer("ABC blog", "57", blogLanguage, f.feedUrl("/feed"))},
                {{"/feed", feedWith("t", "http://blog.example/1")}});
        f.run();

        QCOMPARE(f.launcher.notes.size(), 1);
    }

    // The link file remembers the last announced article per blog.
    void onlyNewLinksAreAnnounced()
    {
        WorkerFixture f(4);
        const QByteArray answer = blogAnswer("b", "57", "cn", f.feedUrl("/feed"));
        auto feedBodies = std::make_shared<QList<QByteArray>>(
            QList<QByteArray>{feedWith("one", "http://blog.example/1"), feedWith("one", "http://blog.example/1"),
                              feedWith("two", "http://blog.example/2"), feedWith("two", "http://blog.example/2")});
        f.server.setHandler([answer, feedBodies](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return Reply::ok(answer);
            return Reply::ok(feedBodies->takeFirst(), "application/rss+xml");
        });
        f.run();

        QCOMPARE(f.launcher.notes.size(), 2);
        QCOMPARE(f.launcher.notes.at(0).at(2), QStringLiteral("http://blog.example/1"));
        QCOMPARE(f.launcher.notes.at(1).at(2), QStringLiteral("http://blog.example/2"));
        QCOMPARE(f.host.lines().count(S::alreadyAnnounced), 2);
        QCOMPARE(f.dir.readFile("url/57.txt"), QByteArray("http://blog.example/2"));
    }

    void aLinkFileWithALineBreakStillMatches()
    {
        WorkerFixture f;
        f.dir.writeFile("url/57.txt", "http://blog.example/1\r\n");
        f.serve({blogAnswer("b", "57", "cn", f.feedUrl("/feed"))}, {{"/feed", feedWith("t", "http://blog.example/1")}});
        f.run();
        QVERIFY(f.host.lines().contains(S::alreadyAnnounced));
        QVERIFY(f.launcher.notes.isEmpty());
    }

    void feedFailuresSkipTheBlog_data()
    {
        QTest::addColumn<QString>("feedPath");
        QTest::addColumn<QString>("line");
        QTest::newRow("404") << "/missing" << S::feedDownloadFailed;
        QTest::newRow("not RSS 2.0") << "/atom" << S::feedParseFailed;
    }

    void feedFailuresSkipTheBlog()
    {
        QFETCH(QString, feedPath);
        QFETCH(QString, line);
        WorkerFixture f;
        f.serve({blogAnswer("b", "57", "cn", f.feedUrl(feedPath))},
                {{"/atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>x</title></feed>"}});
        f.run();
        QCOMPARE(f.host.lines(), QStringList({S::enterWorker, S::blogPrefix + "b", S::readingFeed, line, S::pausing,
                                              S::exitWorker}));
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        QVERIFY(!f.dir.exists("url/57.txt"));
    }

    // These end the worker and leave the cursor where it was.
    void serviceFailuresEndTheWorker_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("error element")
            << Reply::ok("<r><error>no such account</error></r>") << QStringList{"no such account"};
        QTest::newRow("status 500") << Reply::response(500, "<r/>") << QStringList{S::serviceUnreachable};
        QTest::newRow("not well-formed") << Reply::ok("<r><blog>") << QStringList{S::serviceUnreadable};
        QTest::newRow("blog without encode")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain>d</domain><language>cn</language>"
                         "<rss_url>http://x/</rss_url></blog></r>")
            << QStringList{S::blogPrefix + "n", S::serviceUnreadable};
        QTest::newRow("blog with an empty domain")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain></domain><language>cn</language>"
                         "<encode>u</encode><rss_url>http://x/</rss_url></blog></r>")
            << QStringList{S::blogPrefix + "n", S::serviceUnreadable};
        QTest::newRow("blog without name")
            << Reply::ok("<r><blog><id>5</id></blog></r>") << QStringList{S::serviceUnreadable};
    }

    void serviceFailuresEndTheWorker()
    {
        QFETCH(Reply, answer);
        QFETCH(QStringList, lines);
        WorkerFixture f(100);
        f.server.setReplies({answer});
        f.run();
        QCOMPARE(f.host.lines(), QStringList{S::enterWorker} + lines + QStringList{S::exitWorker});
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("10"));
        QVERIFY(!f.working);
    }

    void unreachableServiceEndsTheWorker()
    {
        WorkerFixture f(100);
        quint16 closedPort = 0;
        {
            LoopbackServer gone;
            closedPort = gone.port();
        }
        qputenv("CORVANE_SERVICE_HOST", "127.0.0.1:" + QByteArray::number(closedPort));
        f.run();
        QCOMPARE(f.host.lines(), QStringList({S::enterWorker, S::serviceUnreachable, S::exitWorker}));
    }

    void stopBeforeTheFirstCycleSendsNothing()
    {
        WorkerFixture f;
        f.exi_thread = true;
        f.run();
        QCOMPARE(f.host.lines(), QStringList({S::enterWorker, S::exitWorker}));
        QCOMPARE(f.server.connectionCount(), 0);
        QVERIFY(!f.working);
    }

    // Failures without a line of their own end the worker with their message.
    void unexpectedFailuresEndTheWorkerWithTheirMessage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lastLineBeforeExit");
        QTest::addColumn<int>("serviceRequests");

        QTest::newRow("no cursor file") << "no position.txt" << "The specified file was not found" << 0;
        QTest::newRow("cursor with a line break") << "position 42\\n" << "'42\n' is not a valid integer value" << 0;
        QTest::newRow("no account file") << "no user.txt" << "The specified file was not found" << 0;
        QTest::newRow("no url folder") << "no url" << "The specified path was not found" << 1;
        QTest::newRow("interval not a number") << "interval abc" << "'abc' is not a valid integer value" << 1;
    }

    void unexpectedFailuresEndTheWorkerWithTheirMessage()
    {
        QFETCH(QString, fault);
        QFETCH(QString, lastLineBeforeExit);
        QFETCH(int, serviceRequests);

        WorkerFixture f;
        f.serve({blogAnswer("b", "57", "cn", f.feedUrl("/feed"))}, {{"/feed", feedWith("t", "http://blog.example/1")}});
        if (fault == "no position.txt")
            QFile::remove(f.dir.filePath("position.txt"));
        else if (fault == "position 42\\n")
            f.dir.writeFile("position.txt", "42\n");
        else if (fault == "no user.txt")
            QFile::remove(f.dir.filePath("user.txt"));
        else if (fault == "no url")
            QDir(f.dir.filePath("url")).removeRecursively();
        else if (fault == "interval abc")
            f.host.settings.requestIntervalText = "abc";
        f.run();

        const QStringList lines = f.host.lines();
        QCOMPARE(lines.last(), S::exitWorker);
        QCOMPARE(lines.at(lines.size() - 2), lastLineBeforeExit);
        QCOMPARE(f.serviceRequests().size(), serviceRequests);
        QVERIFY(!f.working);
    }

    // The note gets the account as it is when the note starts, untrimmed.
    void theNoteGetsTheAccountFileAsItIsNow()
    {
        WorkerFixture f;
        f.dir.writeFile("user.txt", "abc\r\n");
        f.serve({blogAnswer("b", "57", "cn", f.feedUrl("/feed"))}, {{"/feed", feedWith("t", "http://blog.example/1")}});
        f.run();
        QCOMPARE(f.serviceRequests().at(0).body, QByteArray("action=get&position=10&account=abc%0D%0A"));
        QCOMPARE(f.launcher.notes.at(0).at(4), QStringLiteral("abc\r\n"));
    }

    // A Stop does not cut the pause short, but the program's shutdown does.
    void shutdownEndsAPauseAtOnce()
    {
        WorkerFixture f(100);
        f.host.settings.requestIntervalText = "10000";
        f.serve({blogAnswer("b", "57", "cn", f.feedUrl("/feed"))}, {{"/feed", feedWith("t", "http://blog.example/1")}});
        std::thread worker([&f] { f.run(); });
        QTRY_VERIFY_WITH_TIMEOUT(f.host.lines().contains(S::pausing), 10000);
        f.exi_thread = true;
        QTest::qWait(200);
        QVERIFY(f.working); // still pausing after Stop
        f.shutdown.release();
        worker.join();
        QVERIFY(!f.working);
        QCOMPARE(f.serviceRequests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(WorkerCycleTest)
#include "tst_workercycle.moc"
