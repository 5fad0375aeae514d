// The worker loop against a stand-in service and feed server on 127.0.0.1,
// with real state files in a temporary working directory. The window is
// replaced by a recorder of status lines, the note program by a recorder of
// the arguments it would have been started with.

#include "tests/support/compressedbody.h"
#include "tests/support/refusingport.h"
#include "tests/support/workerrun.h"

#include <QtTest>

#include <thread>

using namespace std::chrono_literals;
namespace S = StatusText;

namespace {

Reply encodedFeed(
    const QByteArray &coding, const QByteArray &body, const QByteArray &contentType = "text/xml")
{
    return Reply::response(200, body, { { "Content-Type", contentType }, { "Content-Encoding", coding } });
}

// A JSON Feed written with single quotes, which read better here.
Reply jsonFeed(QByteArray json)
{
    return Reply::ok(json.replace('\'', '"'), "application/feed+json");
}

} // namespace

class TestWorkerCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneFullCycleAnnouncesTheNewestArticle()
    {
        WorkerRun f;
        f.dir.writeFile("position.txt", "  007");
        f.serve({ blogAnswer("小王的博客", "57", f.service.url("/feed/57")) },
            { { "/feed/57", feedWith("  第一篇 ", "\n http://blog.example/1 ") } });
        QVERIFY(f.run());

        QCOMPARE(f.host.lines(),
            QStringList({ S::enterWorker, S::blogPrefix + "小王的博客", S::readingFeed, S::startingNote,
                S::pausing, S::exitWorker }));
        QCOMPARE(f.launcher.notes(),
            QList<QStringList>({ { "小王的博客", "第一篇", "http://blog.example/1", "57", "abc" } }));
        QCOMPARE(f.serviceRequests().at(0).body, QByteArray("action=get&position=7&account=abc"));
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        QCOMPARE(f.dir.readFile("url/57.txt"), QByteArray("http://blog.example/1"));
        QVERIFY(!f.working);
    }

    // A feed that names no encoding is read in the one the service lists
    // for the blog.
    void theBlogsEncodingReadsAFeedThatNamesNone()
    {
        WorkerRun f;
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed/57"))
                                      .replace("<encode>utf-8</encode>", "<encode>gbk</encode>");
        f.serve({ answer },
            { { "/feed/57",
                "<rss><channel><item><title>\xD6\xD0\xCE\xC4</title>"
                "<link>http://blog.example/1</link></item></channel></rss>" } });
        QVERIFY(f.run());
        QCOMPARE(f.launcher.notes(),
            QList<QStringList>({ { "b", "中文", "http://blog.example/1", "57", "abc" } }));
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
            << QStringList { "  abc  ", "", "   " } << 0 << "xabcx"
            << "en" << false << QStringList { S::wordFiltered };
        QTest::newRow("two words in one name give two lines")
            << QStringList { "a", "b" } << 0 << "ab"
            << "en" << false << QStringList { S::wordFiltered, S::wordFiltered };
        QTest::newRow("Chinese only skips a blog whose language is CN in capitals")
            << QStringList {} << 1 << "n"
            << "CN" << false << QStringList { S::languageFiltered };
        QTest::newRow("English only skips a cn blog") << QStringList {} << 2 << "n"
                                                      << "cn" << false << QStringList { S::languageFiltered };
        QTest::newRow("no language chosen skips every blog")
            << QStringList {} << -1 << "n"
            << "cn" << false << QStringList { S::languageFiltered };
        QTest::newRow("block marker") << QStringList {} << 0 << "n"
                                      << "cn" << true << QStringList { S::blocked };
    }

    void filtersSkipTheBlogButMoveTheCursor()
    {
        QFETCH(QStringList, filterLines);
        QFETCH(int, languageIndex);
        QFETCH(QString, blogName);
        QFETCH(QString, blogLanguage);
        QFETCH(bool, blockMarker);
        QFETCH(QStringList, skipLines);

        WorkerRun f;
        f.host.setSettings({ filterLines, languageIndex, QStringLiteral("0") });
        if (blockMarker)
            f.dir.writeFile("exclude/57.txt", "57");
        f.serve({ blogAnswer(blogName, "57", f.service.url("/feed"), blogLanguage) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        QVERIFY(f.run());

        const QStringList expected = QStringList { S::enterWorker, S::blogPrefix + blogName } + skipLines
            + QStringList { S::pausing, S::exitWorker };
        QCOMPARE(f.host.lines(), expected);
        QVERIFY(f.launcher.notes().isEmpty());
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
    }

    void filtersLetMatchingBlogsPass_data()
    {
        QTest::addColumn<QStringList>("filterLines");
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<QString>("blogLanguage");

        QTest::newRow("word search is case-sensitive") << QStringList { "abc" } << 0 << "en";
        QTest::newRow("English passes a blog whose language is CN in capitals")
            << QStringList {} << 2 << "CN";
        QTest::newRow("Chinese passes cn") << QStringList {} << 1 << "cn";
        QTest::newRow("both pass anything") << QStringList {} << 0 << "xx";
    }

    void filtersLetMatchingBlogsPass()
    {
        QFETCH(QStringList, filterLines);
        QFETCH(int, languageIndex);
        QFETCH(QString, blogLanguage);

        WorkerRun f;
        f.host.setSettings({ filterLines, languageIndex, QStringLiteral("0") });
        f.dir.makeFolder("exclude/57.txt"); // a folder is no block marker
        f.serve({ blogAnswer("ABC blog", "57", f.service.url("/feed"), blogLanguage) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        QVERIFY(f.run());

        QCOMPARE(f.launcher.notes().size(), 1);
    }

    // The link file remembers the last announced article per blog.
    void onlyNewLinksAreAnnounced()
    {
        WorkerRun f(4);
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed"));
        auto feedBodies = std::make_shared<QList<QByteArray>>(QList<QByteArray> {
            feedWith("one", "http://blog.example/1"), feedWith("one", "http://blog.example/1"),
            feedWith("two", "http://blog.example/2"), feedWith("two", "http://blog.example/2") });
        f.service.setHandler([answer, feedBodies](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return Reply::ok(answer);
            return Reply::ok(feedBodies->takeFirst(), "application/rss+xml");
        });
        QVERIFY(f.run());

        QCOMPARE(f.launcher.notes().size(), 2);
        QCOMPARE(f.launcher.notes().at(0).at(2), QStringLiteral("http://blog.example/1"));
        QCOMPARE(f.launcher.notes().at(1).at(2), QStringLiteral("http://blog.example/2"));
        QCOMPARE(f.host.lines().count(S::alreadyAnnounced), 2);
        QCOMPARE(f.dir.readFile("url/57.txt"), QByteArray("http://blog.example/2"));
    }

    void aLinkFileWithALineBreakStillMatches()
    {
        WorkerRun f;
        f.dir.writeFile("url/57.txt", "http://blog.example/1\r\n");
        f.serve({ blogAnswer("b", "57", f.service.url("/feed")) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        QVERIFY(f.run());
        QVERIFY(f.host.lines().contains(S::alreadyAnnounced));
        QVERIFY(f.launcher.notes().isEmpty());
    }

    void feedFailuresSkipTheBlog_data()
    {
        QTest::addColumn<QString>("feedPath");
        QTest::addColumn<QString>("line");
        QTest::newRow("404") << "/missing" << S::feedDownloadFailed;
        QTest::newRow("a feed without an entry") << "/atom" << S::feedParseFailed;
    }

    void feedFailuresSkipTheBlog()
    {
        QFETCH(QString, feedPath);
        QFETCH(QString, line);
        WorkerRun f;
        f.serve({ blogAnswer("b", "57", f.service.url(feedPath)) },
            { { "/atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>x</title></feed>" } });
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(),
            QStringList(
                { S::enterWorker, S::blogPrefix + "b", S::readingFeed, line, S::pausing, S::exitWorker }));
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        QVERIFY(!f.dir.exists("url/57.txt"));
    }

    // Hostile and broken feeds: each ends in its failure line within the
    // bounds, the cycle goes on to its pause, and nothing is written for the
    // blog.
    void badFeedsSkipTheBlog_data()
    {
        QTest::addColumn<Reply>("feed");
        QTest::addColumn<QString>("line");

        const QByteArray feed = feedWith("t", "http://blog.example/1");
        const QByteArray gbItem = "<rss><channel><item><title>\xD6\xD0\xCE\xC4</title>"
                                  "<link>http://blog.example/1</link></item></channel></rss>";
        QTest::newRow("gzip bomb over the 16 MiB cap")
            << encodedFeed("gzip", compressedBody(feed + QByteArray(64 * 1024 * 1024, ' ')))
            << S::feedDownloadFailed;
        QTest::newRow("truncated gzip stream")
            << encodedFeed("gzip", compressedBody(feed).chopped(20)) << S::feedDownloadFailed;
        QTest::newRow("garbage under br")
            << encodedFeed("br", "\x1b\xff\xff garbage") << S::feedDownloadFailed;
        QTest::newRow("declaration that lies about GB bytes")
            << Reply::ok(R"(<?xml version="1.0" encoding="utf-8"?>)" + gbItem, "text/xml")
            << S::feedParseFailed;
        QTest::newRow("unknown encoding name") << Reply::ok(
            R"(<?xml version="1.0" encoding="x-unknown"?>)" + gbItem, "text/xml; charset=x-unknown")
                                               << S::feedParseFailed;
        QTest::newRow("Atom entry without a usable link") << Reply::ok(
            R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>t</title>)"
            R"(<link rel="edit" href="http://blog.example/edit"/><link rel="alternate"/></entry></feed>)",
            "application/atom+xml") << S::feedParseFailed;
        // JSON Feeds that are none, or whose first item leads nowhere.
        QTest::newRow("JSON: an array")
            << jsonFeed("[{'title': 't', 'url': 'http://blog.example/1'}]") << S::feedParseFailed;
        QTest::newRow("JSON: a string") << jsonFeed("'http://blog.example/1'") << S::feedParseFailed;
        QTest::newRow("JSON: 10,000 levels deep")
            << jsonFeed("{'items': [{'title': 't', 'url': 'http://blog.example/1', 'x': "
                   + QByteArray("[").repeated(10'000) + QByteArray("]").repeated(10'000) + "}]}")
            << S::feedParseFailed;
        QTest::newRow("JSON: a url that is a number")
            << jsonFeed("{'items': [{'title': 't', 'url': 1}]}") << S::feedParseFailed;
        QTest::newRow("JSON: 16 MiB of items, none with a url a note can open") << jsonFeed(
            "{'items': [{'title': 't', 'url': 'javascript:void 0'}"
            + QByteArray(", {'title': 'later', 'url': 'javascript:void 2'}").repeated(16 * 1024 * 1024 / 53)
            + "]}") << S::feedParseFailed;
        QTest::newRow("a 1 MB html title") << Reply::ok(
            R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title type="html">)"
                + QByteArray("&lt;b&gt;x").repeated(100'000)
                + R"(</title><link href="http://blog.example/1"/></entry></feed>)",
            "application/atom+xml") << S::feedParseFailed;
    }

    void badFeedsSkipTheBlog()
    {
        QFETCH(Reply, feed);
        QFETCH(QString, line);
        WorkerRun f;
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed"));
        auto answered = std::make_shared<bool>(false);
        f.service.setHandler([answer, answered, feed](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return std::exchange(*answered, true) ? Reply::response(500, "gone") : Reply::ok(answer);
            return feed;
        });
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(),
            QStringList(
                { S::enterWorker, S::blogPrefix + "b", S::readingFeed, line, S::pausing, S::exitWorker }));
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        QVERIFY(!f.dir.exists("url/57.txt"));
        QVERIFY(f.launcher.notes().isEmpty());
    }

    // These end the worker and leave the cursor where it was.
    void serviceFailuresEndTheWorker_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("error element")
            << Reply::ok("<r><error>no such account</error></r>") << QStringList { "no such account" };
        QTest::newRow("status 500") << Reply::response(500, "<r/>") << QStringList { S::serviceUnreachable };
        QTest::newRow("not well-formed") << Reply::ok("<r><blog>") << QStringList { S::serviceUnreadable };
        QTest::newRow("blog without encode")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain>d</domain><language>cn</language>"
                         "<rss_url>http://x/</rss_url></blog></r>")
            << QStringList { S::blogPrefix + "n", S::serviceUnreadable };
        QTest::newRow("blog with an empty domain")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain></domain><language>cn</language>"
                         "<encode>u</encode><rss_url>http://x/</rss_url></blog></r>")
            << QStringList { S::blogPrefix + "n", S::serviceUnreadable };
        QTest::newRow("blog without name")
            << Reply::ok("<r><blog><id>5</id></blog></r>") << QStringList { S::serviceUnreadable };
    }

    void serviceFailuresEndTheWorker()
    {
        QFETCH(Reply, answer);
        QFETCH(QStringList, lines);
        WorkerRun f(100);
        f.service.setReplies({ answer });
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(), QStringList { S::enterWorker } + lines + QStringList { S::exitWorker });
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("10"));
        QVERIFY(!f.working);
    }

    void unreachableServiceEndsTheWorker()
    {
        WorkerRun f(100);
        const RefusingPort closed;
        const ScopedEnv unreachable("CORVANE_SERVICE_HOST", closed.hostAndPort());
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(), QStringList({ S::enterWorker, S::serviceUnreachable, S::exitWorker }));
    }

    void stopBeforeTheFirstCycleSendsNothing()
    {
        WorkerRun f;
        f.exi_thread = true;
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(), QStringList({ S::enterWorker, S::exitWorker }));
        QCOMPARE(f.service.connectionCount(), 0);
        QVERIFY(!f.working);
    }

    // Failures without a line of their own end the worker with their message.
    void unexpectedFailuresEndTheWorkerWithTheirMessage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("lastLineBeforeExit");
        QTest::addColumn<int>("serviceRequests");

        QTest::newRow("no cursor file") << "no position.txt"
                                        << "The specified file was not found" << 0;
        QTest::newRow("cursor with a line break") << "position 42\\n"
                                                  << "'42\n' is not a valid integer value" << 0;
        QTest::newRow("no account file") << "no user.txt"
                                         << "The specified file was not found" << 0;
        QTest::newRow("no url folder") << "no url"
                                       << "The specified path was not found" << 1;
        QTest::newRow("interval not a number") << "interval abc"
                                               << "'abc' is not a valid integer value" << 1;
    }

    void unexpectedFailuresEndTheWorkerWithTheirMessage()
    {
        QFETCH(QString, fault);
        QFETCH(QString, lastLineBeforeExit);
        QFETCH(int, serviceRequests);

        WorkerRun f;
        f.serve({ blogAnswer("b", "57", f.service.url("/feed")) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        if (fault == "no position.txt")
            QFile::remove(f.dir.filePath("position.txt"));
        else if (fault == "position 42\\n")
            f.dir.writeFile("position.txt", "42\n");
        else if (fault == "no user.txt")
            QFile::remove(f.dir.filePath("user.txt"));
        else if (fault == "no url")
            QDir(f.dir.filePath("url")).removeRecursively();
        else if (fault == "interval abc")
            f.host.setSettings({ {}, 0, QStringLiteral("abc") });
        QVERIFY(f.run());

        const QStringList lines = f.host.lines();
        QCOMPARE(lines.last(), S::exitWorker);
        QCOMPARE(lines.at(lines.size() - 2), lastLineBeforeExit);
        QCOMPARE(f.serviceRequests().size(), serviceRequests);
        QVERIFY(!f.working);
    }

    // The note gets the account as it is when the note starts, untrimmed.
    void theNoteGetsTheAccountFileAsItIsNow()
    {
        WorkerRun f;
        f.dir.writeFile("user.txt", "abc\r\n");
        f.serve({ blogAnswer("b", "57", f.service.url("/feed")) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        QVERIFY(f.run());
        QCOMPARE(f.serviceRequests().at(0).body, QByteArray("action=get&position=10&account=abc%0D%0A"));
        QCOMPARE(f.launcher.notes().at(0).at(4), QStringLiteral("abc\r\n"));
    }

    // Neither a Stop nor the program's shutdown waits out the pause (here
    // 10000 minutes): the worker ends at once, after no further request. A
    // Stop ends it as any end of the loop does, with its last line.
    void stopAndShutdownEndAPauseAtOnce_data()
    {
        QTest::addColumn<bool>("shutdown");

        QTest::newRow("Stop") << false;
        QTest::newRow("closing the window") << true;
    }

    void stopAndShutdownEndAPauseAtOnce()
    {
        QFETCH(bool, shutdown);

        WorkerRun f(100);
        f.host.setSettings({ {}, 0, QStringLiteral("10000") });
        f.serve({ blogAnswer("b", "57", f.service.url("/feed")) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        std::thread worker([&f] { f.run(); });
        const auto joinWorker = qScopeGuard([&] {
            f.worker.shutdown();
            worker.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            f.host.lines().contains(S::pausing) && f.host.readSettingsSincePausing(), 10000);
        QVERIFY(f.working); // pausing

        if (shutdown) {
            f.worker.shutdown();
        } else {
            f.exi_thread = true;
            f.worker.wakeForStop();
        }

        QTRY_VERIFY_WITH_TIMEOUT(!f.working, 10000);
        QCOMPARE(f.host.lines().last(), S::exitWorker);
        QCOMPARE(f.serviceRequests().size(), 1);
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
    }
};

QTEST_GUILESS_MAIN(TestWorkerCycle)
#include "tst_workercycle.moc"
