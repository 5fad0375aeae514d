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

// Both types are QTest data columns in aWakeEndsTheWaitAndTheNetworkLetsTheNextRequestGo, so they
// must be known metatypes.
Q_DECLARE_METATYPE(NetworkState)
Q_DECLARE_METATYPE(std::chrono::milliseconds)
namespace S = StatusText;

namespace {

// A 200 reply whose body is sent as given under the named Content-Encoding; the caller must pass
// bytes already in that coding, or deliberately broken ones.
Reply encodedFeed(
    const QByteArray &coding, const QByteArray &body, const QByteArray &contentType = "text/xml")
{
    return Reply::response(200, body, { { "Content-Type", contentType }, { "Content-Encoding", coding } });
}

// A JSON Feed written with single quotes, which read better here.
Reply jsonFeed(QByteArray json)
{
    // Every single quote becomes a double quote, so the JSON text cannot hold an apostrophe of its
    // own.
    return Reply::ok(json.replace('\'', '"'), "application/feed+json");
}

} // namespace

// Each slot builds its own WorkerRun: working directory and state files, local server, status-line
// and note recorders, and a clock that records waits, so nothing carries over between rows.
class TestWorkerCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cursor file's "  007" is sent as 7, and the feed item's title and link are trimmed
    // before the note starts. The note's arguments are blog name, title, link, blog id and
    // account. After the cycle the cursor file holds the blog id 57 and url/57.txt the announced
    // link.
    void oneFullCycleAnnouncesTheNewestArticle()
    {
        WorkerRun f;
        f.dir.writeFile("position.txt", "  007");
        // The first list holds the service's answers in order; the second routes feed paths on the
        // same server, which is why the feed URL comes from f.service.url.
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
        // This works only while blogAnswer writes the encoding as exactly <encode>utf-8</encode>;
        // otherwise the answer goes out unchanged.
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

        // Filter lines are trimmed and blank ones dropped, and a word matches anywhere inside the
        // blog name: "  abc  " matches "xabcx".
        QTest::newRow("word with blanks around it and an empty line")
            << QStringList { "  abc  ", "", "   " } << 0 << "xabcx"
            << "en" << false << QStringList { S::wordFiltered };
        QTest::newRow("two words in one name give two lines")
            << QStringList { "a", "b" } << 0 << "ab"
            << "en" << false << QStringList { S::wordFiltered, S::wordFiltered };
        // The language test compares with "cn" case-sensitively: with index 1 only "cn" passes and
        // with index 2 anything but "cn" passes, so "CN" counts as not Chinese; index 0 passes all
        // and -1 none.
        QTest::newRow("Chinese only skips a blog whose language is CN in capitals")
            << QStringList {} << 1 << "n"
            << "CN" << false << QStringList { S::languageFiltered };
        QTest::newRow("English only skips a cn blog") << QStringList {} << 2 << "n"
                                                      << "cn" << false << QStringList { S::languageFiltered };
        QTest::newRow("no language chosen skips every blog")
            << QStringList {} << -1 << "n"
            << "cn" << false << QStringList { S::languageFiltered };
        // A file named exclude/<blog id>.txt blocks the blog.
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
        // The third setting is the pause between cycles; the later rows give it in minutes, and
        // "0" here.
        f.host.setSettings({ filterLines, languageIndex, QStringLiteral("0") });
        if (blockMarker)
            f.dir.writeFile("exclude/57.txt", "57");
        f.serve({ blogAnswer(blogName, "57", f.service.url("/feed"), blogLanguage) },
            { { "/feed", feedWith("t", "http://blog.example/1") } });
        QVERIFY(f.run());

        // A skipped blog shows its name line and one line per reason found, then goes straight to
        // the pause without reading the feed.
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

        // "abc" does not match "ABC blog".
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
        // A folder at the marker's path does not block, so the blog reaches its note.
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
        // The list is shared so the handler, copied into the server, takes one body per feed
        // request across all calls.
        auto feedBodies = std::make_shared<QList<QByteArray>>(QList<QByteArray> {
            feedWith("one", "http://blog.example/1"), feedWith("one", "http://blog.example/1"),
            feedWith("two", "http://blog.example/2"), feedWith("two", "http://blog.example/2") });
        f.service.setHandler([answer, feedBodies](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return Reply::ok(answer);
            // Each feed request takes the next queued body: the first two fetches see link 1 and
            // the last two link 2, so each second fetch matches the link file and only reports it
            // as already announced.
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
        // A stored link followed by CR LF still equals the feed's link, so nothing is announced.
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
        // Only /atom is routed, so "/missing" gets the 404 that the first row counts on.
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
        // 64 MiB of blanks compress to little but unpack past the cap, so the download fails
        // before the feed is read.
        QTest::newRow("gzip bomb over the 16 MiB cap")
            << encodedFeed("gzip", compressedBody(feed + QByteArray(64 * 1024 * 1024, ' ')))
            << S::feedDownloadFailed;
        // Dropping the last 20 bytes leaves a gzip stream that never ends properly.
        QTest::newRow("truncated gzip stream")
            << encodedFeed("gzip", compressedBody(feed).chopped(20)) << S::feedDownloadFailed;
        QTest::newRow("garbage under br")
            << encodedFeed("br", "\x1b\xff\xff garbage") << S::feedDownloadFailed;
        // The declaration names utf-8 over a title in the gbItem bytes; the row expects a parse
        // failure, not a reading in the blog's encoding.
        QTest::newRow("declaration that lies about GB bytes")
            << Reply::ok(R"(<?xml version="1.0" encoding="utf-8"?>)" + gbItem, "text/xml")
            << S::feedParseFailed;
        QTest::newRow("unknown encoding name") << Reply::ok(
            R"(<?xml version="1.0" encoding="x-unknown"?>)" + gbItem, "text/xml; charset=x-unknown")
                                               << S::feedParseFailed;
        // The only links are an edit link and an alternate link without href, so the entry has no
        // link to announce.
        QTest::newRow("Atom entry without a usable link") << Reply::ok(
            R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>t</title>)"
            R"(<link rel="edit" href="http://blog.example/edit"/><link rel="alternate"/></entry></feed>)",
            "application/atom+xml") << S::feedParseFailed;
        // JSON Feeds that are none, or whose first item leads nowhere.
        QTest::newRow("JSON: an array")
            << jsonFeed("[{'title': 't', 'url': 'http://blog.example/1'}]") << S::feedParseFailed;
        QTest::newRow("JSON: a string") << jsonFeed("'http://blog.example/1'") << S::feedParseFailed;
        // Ten thousand nested arrays must end as a parse failure, not by exhausting the stack.
        QTest::newRow("JSON: 10,000 levels deep")
            << jsonFeed("{'items': [{'title': 't', 'url': 'http://blog.example/1', 'x': "
                   + QByteArray("[").repeated(10'000) + QByteArray("]").repeated(10'000) + "}]}")
            << S::feedParseFailed;
        QTest::newRow("JSON: a url that is a number")
            << jsonFeed("{'items': [{'title': 't', 'url': 1}]}") << S::feedParseFailed;
        // Every item's url uses the javascript: scheme, so no item qualifies even though the feed
        // is large and well-formed.
        QTest::newRow("JSON: 16 MiB of items, none with a url a note can open") << jsonFeed(
            "{'items': [{'title': 't', 'url': 'javascript:void 0'}"
            + QByteArray(", {'title': 'later', 'url': 'javascript:void 2'}").repeated(16 * 1024 * 1024 / 53)
            + "]}") << S::feedParseFailed;
        // 100,000 copies of the ten-byte "&lt;b&gt;x" make a title of 1,000,000 bytes before
        // unescaping.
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
        // std::exchange sets the flag and returns its old value, so the first service request gets
        // the blog and any later one a 500 instead of the same blog again.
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

    // The service speaks (its error element) or sends a blog it cannot have
    // meant: asking again would hear the same, so these end the worker and
    // leave the cursor where it was.
    void serviceAnswersEndTheWorker_data()
    {
        // The lines column holds the lines between the enter and exit lines; serviceMessage is
        // expected only when the service's error element spoke.
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("serviceMessage");

        QTest::newRow("error element") << Reply::ok("<r><error>no such account</error></r>")
                                       << QStringList { "no such account" } << "no such account";
        // A blog lacking a required field still shows its name line before it is found unreadable.
        QTest::newRow("blog without encode")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain>d</domain><language>cn</language>"
                         "<rss_url>http://x/</rss_url></blog></r>")
            << QStringList { S::blogPrefix + "n", S::serviceUnreadable } << QString();
        QTest::newRow("blog with an empty domain")
            << Reply::ok("<r><blog><name>n</name><id>5</id><domain></domain><language>cn</language>"
                         "<encode>u</encode><rss_url>http://x/</rss_url></blog></r>")
            << QStringList { S::blogPrefix + "n", S::serviceUnreadable } << QString();
        // Without a name there is no name line, only the unreadable line.
        QTest::newRow("blog without name") << Reply::ok("<r><blog><id>5</id></blog></r>")
                                           << QStringList { S::serviceUnreadable } << QString();
    }

    void serviceAnswersEndTheWorker()
    {
        QFETCH(Reply, answer);
        QFETCH(QStringList, lines);
        QFETCH(QString, serviceMessage);
        WorkerRun f(100);
        f.service.setReplies({ answer });
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(), QStringList { S::enterWorker } + lines + QStringList { S::exitWorker });
        // The cursor stays at 10, the value the requests in the other slots show WorkerRun starts
        // with.
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("10"));
        QVERIFY(!f.working);
        // No waits: the worker neither pauses nor retries after such an answer.
        QVERIFY(f.clock.waits().isEmpty());
        // The tray says why only when the service itself spoke.
        const QList<WorkerState> states = f.host.states();
        // The last state the host received must be WorkerStopped.
        const auto *stopped = std::get_if<WorkerStopped>(&states.last());
        QVERIFY(stopped);
        QCOMPARE(stopped->serviceMessage.value_or(QString()), serviceMessage);
    }

    // A service that cannot be heard, in each way a night without network or
    // a captive portal makes it, is asked again after 1, then 2 minutes; when
    // it answers, the blog's note comes as in any cycle.
    void aServiceThatCannotBeHeardIsAskedAgain_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");

        QTest::newRow("connection refused") << "refused" << S::serviceUnreachable;
        QTest::newRow("time-out") << "silent" << S::serviceUnreachable;
        QTest::newRow("503") << "503" << S::serviceUnreachable;
        QTest::newRow("a captive portal's HTML page") << "html" << S::serviceUnreadable;
        QTest::newRow("a proxy's XHTML page") << "xhtml" << S::serviceUnreadable;
    }

    void aServiceThatCannotBeHeardIsAskedAgain()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);

        WorkerRun f(3);
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed"));
        const QByteArray feed = feedWith("t", "http://blog.example/1");
        // The post-decrement lets exactly the first two service requests fail; for "refused" the
        // handler never fails, and the refusals come from the closed port.
        auto failuresLeft = std::make_shared<int>(2);
        f.service.setHandler([=](const RecordedRequest &request) {
            if (request.path() == "/feed")
                return Reply::ok(feed, "application/rss+xml");
            if (fault != "refused" && (*failuresLeft)-- > 0) {
                if (fault == "silent")
                    return Reply::neverAnswer();
                if (fault == "503")
                    return Reply::response(503, "<r><blog><name>b</name></blog></r>");
                if (fault == "html")
                    return Reply::ok("<!DOCTYPE html><html><head><meta charset=utf-8><title>Wi-Fi</title>"
                                     "</head><body><form><input name=user></form></body></html>",
                        "text/html");
                return Reply::ok("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Proxy</title>"
                                 "</head><body><p>Access denied</p></body></html>",
                    "application/xhtml+xml");
            }
            return Reply::ok(answer);
        });
        // Nothing listens until the second wait, the first two requests'.
        const RefusingPort closed;
        std::optional<ScopedEnv> refusing;
        if (fault == "refused") {
            refusing.emplace("CORVANE_SERVICE_HOST", closed.hostAndPort());
            // The switch back to the real server fires once 2 minutes of clock time have passed:
            // after the first 1-minute wait the second request is still refused, and during the
            // second wait (from 1 to 3 minutes) the variable changes, so the third request gets
            // the blog.
            f.clock.schedule(
                std::chrono::minutes(2), [&] { qputenv("CORVANE_SERVICE_HOST", f.service.hostAndPort()); });
        }
        QVERIFY(f.run());

        // Each retry line names the clock time of the next try: waits of 1 then 2 minutes give 1
        // and 3 minutes.
        QCOMPARE(f.host.lines(),
            QStringList(
                { S::enterWorker, line, WorkerRun::retryLineAt(1min), line, WorkerRun::retryLineAt(3min),
                    S::blogPrefix + "b", S::readingFeed, S::startingNote, S::pausing, S::exitWorker }));
        QCOMPARE(f.clock.waits(), QList<std::chrono::milliseconds>({ 1min, 2min }));
        QCOMPARE(f.launcher.notes().size(), 1);
        QCOMPARE(f.dir.readFile("position.txt"), QByteArray("57"));
        // Every try asked from the same cursor.
        for (const RecordedRequest &request : f.serviceRequests())
            QCOMPARE(request.body, QByteArray("action=get&position=10&account=abc"));
    }

    // The waits double up to a quarter of an hour and stay there; the first
    // answer brings back the normal pace, so the next failure waits a minute.
    void theWaitsGrowAndStartOverAfterAnAnswer()
    {
        WorkerRun f(9);
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed"));
        // Each character is one service request, "x" a 503 and "." the blog. Six 503s give waits
        // of 1, 2, 4, 8, then 15 twice, since 16 minutes is over the cap; the seventh request
        // answers and resets the pace, so the eighth request's 503 waits 1 minute, and the ninth
        // answers.
        auto script = std::make_shared<QByteArray>("xxxxxx.x.");
        f.service.setHandler([=](const RecordedRequest &request) {
            // Feed requests get 404, so an answered cycle ends without a note.
            if (request.path() != "/corvane/main.php")
                return Reply::response(404, "no feed");
            // Past the end of the script every request fails.
            const char next = script->isEmpty() ? 'x' : script->front();
            script->remove(0, 1);
            return next == 'x' ? Reply::response(503, "busy") : Reply::ok(answer);
        });
        QVERIFY(f.run());

        QCOMPARE(f.clock.waits(),
            QList<std::chrono::milliseconds>({ 1min, 2min, 4min, 8min, 15min, 15min, 1min }));
        QCOMPARE(f.serviceRequests().size(), 9);
    }

    void stopBeforeTheFirstCycleSendsNothing()
    {
        WorkerRun f;
        // The stop flag is set before run, so the worker ends before its first cycle.
        f.exi_thread = true;
        QVERIFY(f.run());
        QCOMPARE(f.host.lines(), QStringList({ S::enterWorker, S::exitWorker }));
        // Not even a connection is opened, let alone a request sent.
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
        // The label names the fault; the file itself gets a real line break. Leading blanks are
        // accepted ("  007" reads as 7), but a trailing line break makes the cursor invalid.
        QTest::newRow("cursor with a line break") << "position 42\\n"
                                                  << "'42\n' is not a valid integer value" << 0;
        QTest::newRow("no account file") << "no user.txt"
                                         << "The specified file was not found" << 0;
        // The url folder and the interval fail only after the blog is asked for, hence one service
        // request; the cursor and account files fail before any.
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
        // The failure's message is the line just before the exit line.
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
        // The account goes into the request with its CR LF percent-encoded, and to the note
        // unchanged.
        QCOMPARE(f.serviceRequests().at(0).body, QByteArray("action=get&position=10&account=abc%0D%0A"));
        QCOMPARE(f.launcher.notes().at(0).at(4), QStringLiteral("abc\r\n"));
    }

    // Neither a Stop nor the program's shutdown waits out the pause (here
    // 10000 minutes) or a wait to ask again: the worker ends at once, after no
    // further request, while the clock stands still. A Stop ends it as any
    // end of the loop does, with its last line.
    void stopAndShutdownEndAWaitAtOnce_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("serviceDown");

        QTest::newRow("Stop in the pause") << false << false;
        QTest::newRow("closing the window in the pause") << true << false;
        QTest::newRow("Stop while waiting to ask again") << false << true;
        QTest::newRow("closing the window while waiting to ask again") << true << true;
    }

    void stopAndShutdownEndAWaitAtOnce()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, serviceDown);

        WorkerRun f(100);
        // The clock no longer ends waits by itself, so isWaiting() below finds the worker inside
        // its wait and the elapsed time must stay zero.
        f.clock.setRunningOut(false);
        f.host.setSettings({ {}, 0, QStringLiteral("10000") });
        if (serviceDown)
            f.service.setReplies({ Reply::response(503, "down") });
        else
            f.serve({ blogAnswer("b", "57", f.service.url("/feed")) },
                { { "/feed", feedWith("t", "http://blog.example/1") } });
        // The worker runs on its own thread because the test thread must stop it while it waits.
        std::thread worker([&f] { f.run(); });
        // The guard shuts down and joins even when a check fails and returns early; otherwise a
        // joinable std::thread would be destroyed and the program terminated.
        const auto joinWorker = qScopeGuard([&] {
            f.worker.shutdown();
            worker.join();
        });
        // Polls for up to 10000 ms of real time until the worker is inside its wait.
        QTRY_VERIFY_WITH_TIMEOUT(f.clock.isWaiting(), 10000);
        QVERIFY(f.working);

        if (shutdown) {
            f.worker.shutdown();
        } else {
            // A Stop sets the flag and then wakes the worker; a shutdown needs no flag.
            f.exi_thread = true;
            f.worker.wakeForStop();
        }

        QTRY_VERIFY_WITH_TIMEOUT(!f.working, 10000);
        QCOMPARE(f.host.lines().last(), S::exitWorker);
        QCOMPARE(f.serviceRequests().size(), 1);
        // The cursor moved to 57 only when a blog was answered; with the service down it stays at
        // 10.
        QCOMPARE(f.dir.readFile("position.txt"), serviceDown ? QByteArray("10") : QByteArray("57"));
        QCOMPARE(f.clock.elapsed(), ManualWorkerClock::Duration::zero());
    }

    // A wake ends a long pause, and the next blog is asked as soon as the
    // network is up: at once where it is, when it comes up where it is down,
    // after 30 seconds where nothing reports it. A network that comes up
    // ends a wait to ask again, but not a pause.
    void aWakeEndsTheWaitAndTheNetworkLetsTheNextRequestGo_data()
    {
        QTest::addColumn<bool>("serviceDownFirst");
        QTest::addColumn<NetworkState>("networkAtWake");
        QTest::addColumn<bool>("woke");
        QTest::addColumn<std::chrono::milliseconds>("waitAfterWake");

        QTest::newRow("pause, wake, network up")
            << false << NetworkState::Online << true << std::chrono::milliseconds::zero();
        // The 15-minute wait is ended by the network coming up, not by the clock, so elapsed time
        // stays zero.
        QTest::newRow("pause, wake, network down until it comes up")
            << false << NetworkState::Offline << true << std::chrono::milliseconds(15min);
        QTest::newRow("pause, wake, nothing reports the network")
            << false << NetworkState::Unknown << true << std::chrono::milliseconds(30s);
        QTest::newRow("retry wait, wake, network up")
            << true << NetworkState::Online << true << std::chrono::milliseconds::zero();
        QTest::newRow("retry wait, network comes up")
            << true << NetworkState::Offline << false << std::chrono::milliseconds::zero();
    }

    void aWakeEndsTheWaitAndTheNetworkLetsTheNextRequestGo()
    {
        QFETCH(bool, serviceDownFirst);
        QFETCH(NetworkState, networkAtWake);
        QFETCH(bool, woke);
        QFETCH(std::chrono::milliseconds, waitAfterWake);

        WorkerRun f(2);
        f.clock.setRunningOut(false);
        f.host.setSettings({ {}, 0, QStringLiteral("10000") });
        const QByteArray answer = blogAnswer("b", "57", f.service.url("/feed"));
        auto requests = std::make_shared<int>(0);
        f.service.setHandler([=](const RecordedRequest &request) {
            if (request.path() != "/corvane/main.php")
                return Reply::response(404, "no feed");
            // When serviceDownFirst is set only the first request fails, so the worker is in a
            // wait to ask again; otherwise it is in its 10000-minute pause.
            return serviceDownFirst && (*requests)++ == 0 ? Reply::response(503, "down") : Reply::ok(answer);
        });
        // As the window passes it on when the worker starts.
        f.worker.networkStateChanged(networkAtWake);
        std::thread worker([&f] { f.run(); });
        const auto joinWorker = qScopeGuard([&] {
            f.worker.shutdown();
            worker.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(f.clock.isWaiting(), 10000);

        // The last row ends the wait by the network coming up instead of a wake.
        if (woke)
            f.worker.machineWoke();
        else
            f.worker.networkStateChanged(NetworkState::Online);
        if (waitAfterWake > 0ms) {
            // The worker waits for the network, and has not asked yet.
            QTRY_VERIFY_WITH_TIMEOUT(f.clock.isWaiting() && f.clock.waits().size() == 2, 10000);
            QCOMPARE(f.clock.waits().last(), waitAfterWake);
            QCOMPARE(f.serviceRequests().size(), 1);
            // An offline wait ends when the network comes up; a wait where nothing reports the
            // network ends only when the clock is moved past it.
            if (networkAtWake == NetworkState::Offline)
                f.worker.networkStateChanged(NetworkState::Online);
            else
                f.clock.advance(waitAfterWake);
        }

        QTRY_VERIFY_WITH_TIMEOUT(!f.working, 10000);
        // The wake or the network let exactly one more request go.
        QCOMPARE(f.serviceRequests().size(), 2);
        // The clock moved only as far as the wait for the network.
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(f.clock.elapsed()),
            networkAtWake == NetworkState::Unknown ? waitAfterWake : 0ms);
        // A wake logs its own line and a network that comes up logs another, and each row expects
        // only one of them.
        QCOMPARE(f.host.lines().contains(S::machineWoke), woke);
        QCOMPARE(f.host.lines().contains(S::networkCameUp), !woke);
    }
};

// A QCoreApplication main is enough; the window is replaced by a recorder.
QTEST_GUILESS_MAIN(TestWorkerCycle)
#include "tst_workercycle.moc"
