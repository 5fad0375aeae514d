// The feed reader with its memory against a real feed server on 127.0.0.1
// that records every request, on a clock the test moves: what goes back to
// the server (validators as received), when nothing goes at all (fresh
// answers, servers that asked to be left alone), where it asks (permanent
// redirections), and what a 304 reads as.

#include "main/engine/feedcache.h"
#include "main/engine/feedreader.h"
#include "net/httpclient.h"
#include "tests/support/boundedcall.h"
#include "tests/support/conditionalsite.h"
#include "tests/support/loopbackserver.h"

#include <QtTest>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
const QString encode = QStringLiteral("utf-8");

QByteArray feedOf(const QString &link)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                          "<item><title>t</title><link>%1</link></item></channel></rss>")
        .arg(link)
        .toUtf8();
}

Reply feed(const QString &link, const HeaderList &headers = {})
{
    return Reply::response(200, feedOf(link), headers, Reply::Connection::KeepAlive);
}

Reply notModified(const HeaderList &headers = {})
{
    return Reply::response(304, {}, headers, Reply::Connection::KeepAlive);
}

QString httpDate(const QDateTime &moment)
{
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

QString describe(const std::optional<FeedReadResult> &result)
{
    if (!result)
        return QStringLiteral("<hung>");
    if (const auto *article = std::get_if<LatestArticle>(&*result))
        return article->link;
    return std::holds_alternative<FeedParseFailed>(*result) ? QStringLiteral("<parse failed>")
                                                            : QStringLiteral("<download failed>");
}

// One program's feed reader and memory; restart() is the program started
// again: a new memory read from the file the last one saved.
class Visits {
public:
    Visits()
    {
        client.setLimits(patientLimits());
        restart();
    }

    QString visit(const QString &address, const QString &blogEncode = encode)
    {
        const auto result
            = boundedCall(client, [&] { return reader->ReadLatestArticle(address, blogEncode); });
        return describe(result);
    }
    QString visit() { return visit(feedUrl()); }

    void restart()
    {
        if (memory)
            QVERIFY(memory->save());
        reader.reset();
        memory = std::make_unique<FeedCache>(file(), [this] { return now; });
        reader = std::make_unique<FeedReader>(client, *memory);
    }

    QString file() const { return home.filePath("corvane/feeds.json"); }
    QString feedUrl() const { return server.url("/feed.xml"); }
    void answer(const QList<Reply> &replies) { server.setReplies(replies); }
    int requestCount() const { return server.requests().size(); }
    RecordedRequest lastRequest() const { return server.requests().last(); }

    LoopbackServer server;
    QTemporaryDir home;
    QDateTime now = start;
    HttpClient client;
    std::unique_ptr<FeedCache> memory;
    std::unique_ptr<FeedReader> reader;
};

} // namespace

class TestFeedMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validatorsGoBackAsReceived_data();
    void validatorsGoBackAsReceived();
    void compressedTagsGiveWayToTheDate_data();
    void compressedTagsGiveWayToTheDate();
    void notModifiedReadsAsTheKeptArticle();
    void notModifiedToAnUnconditionalRequestFails();
    void anotherEncodeIsAMiss();
    void freshAnswersAreNotAsked_data();
    void freshAnswersAreNotAsked();
    void refusingServersAreLeftAlone_data();
    void refusingServersAreLeftAlone();
    void aHeldOriginWithNothingKeptFails();
    void aHoldCoversItsOriginOnly();
    void permanentRedirectionsAreRemembered_data();
    void permanentRedirectionsAreRemembered();
    void aGoneTargetIsForgotten_data();
    void aGoneTargetIsForgotten();
    void aRedirectLoopThroughAKeptTargetEnds();
    void theMemoryOutlivesTheProgram();
};

void TestFeedMemory::validatorsGoBackAsReceived_data()
{
    QTest::addColumn<HeaderList>("headers"); // of the first answer
    QTest::addColumn<QByteArray>("ifNoneMatch"); // on the second request; empty: absent
    QTest::addColumn<QByteArray>("ifModifiedSince");

    const QByteArray date = "Sun, 01 Mar 2026 10:00:00 GMT";
    QTest::newRow("both") << HeaderList { { "ETag", "\"abc-1\"" }, { "Last-Modified", date } }
                          << QByteArray("\"abc-1\"") << date;
    QTest::newRow("a weak ETag alone")
        << HeaderList { { "ETag", "W/\"x\"" } } << QByteArray("W/\"x\"") << QByteArray();
    QTest::newRow("an odd Last-Modified alone, as it came")
        << HeaderList { { "Last-Modified", "yesterday-ish (GMT+8)" } } << QByteArray()
        << QByteArray("yesterday-ish (GMT+8)");
    QTest::newRow("an ETag of 100 KB is not kept")
        << HeaderList { { "ETag", '"' + QByteArray(50 * 1024, 'e') + '"' }, { "Last-Modified", date } }
        << QByteArray() << date;
    QTest::newRow("neither: the next request is plain") << HeaderList {} << QByteArray() << QByteArray();
}

void TestFeedMemory::validatorsGoBackAsReceived()
{
    QFETCH(HeaderList, headers);
    QFETCH(QByteArray, ifNoneMatch);
    QFETCH(QByteArray, ifModifiedSince);

    Visits visits;
    visits.answer({ feed("http://blog.example/1", headers), feed("http://blog.example/1") });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QVERIFY(!visits.lastRequest().hasHeader("If-None-Match"));
    QVERIFY(!visits.lastRequest().hasHeader("If-Modified-Since"));

    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    const RecordedRequest second = visits.lastRequest();
    QCOMPARE(second.hasHeader("If-None-Match"), !ifNoneMatch.isEmpty());
    QCOMPARE(second.header("If-None-Match"), ifNoneMatch);
    QCOMPARE(second.hasHeader("If-Modified-Since"), !ifModifiedSince.isEmpty());
    QCOMPARE(second.header("If-Modified-Since"), ifModifiedSince);
    QVERIFY(!second.hasHeader("Referer"));
    QCOMPARE(second.target, QByteArray("/feed.xml"));
}

// A 304 stands for the article of the last 200; the validators it brings
// replace the kept ones (servers that rotate their ETag), and a 200 replaces
// everything.
// Apache's compression modules append a suffix to the tag they send, which
// then never matches: Apache's own files answer 200 to it, and WordPress
// answers 200 to it whatever date comes with it. Seven visits, the program
// started again between them, the feed changed once: two downloads, and
// 304s for the rest, wherever a date was given to send alone.
void TestFeedMemory::compressedTagsGiveWayToTheDate_data()
{
    QTest::addColumn<QByteArray>("suffix");
    QTest::addColumn<bool>("bothRequired");
    QTest::addColumn<bool>("withDate");
    QTest::addColumn<bool>("tagSentBack"); // on the last visit
    QTest::addColumn<int>("downloads");

    QTest::newRow("WordPress behind mod_deflate: the date alone")
        << QByteArray("-gzip") << true << true << false << 2;
    QTest::newRow("WordPress behind mod_brotli: the date alone")
        << QByteArray("-br") << true << true << false << 2;
    QTest::newRow("Apache's own file, compressed: the date alone")
        << QByteArray("-gzip") << false << true << false << 2;
    QTest::newRow("WordPress, uncompressed: both go back") << QByteArray() << true << true << true << 2;
    QTest::newRow("a compressed tag and no date: the tag goes back, nothing is made up")
        << QByteArray("-gzip") << true << false << true << 7;
}

void TestFeedMemory::compressedTagsGiveWayToTheDate()
{
    QFETCH(QByteArray, suffix);
    QFETCH(bool, bothRequired);
    QFETCH(bool, withDate);
    QFETCH(bool, tagSentBack);
    QFETCH(int, downloads);

    ConditionalSite site({ suffix, bothRequired });
    Visits visits;
    auto downloaded = std::make_shared<std::atomic<int>>(0);
    visits.server.setHandler([&site, downloaded](const RecordedRequest &request) {
        Reply reply = site.answer(request);
        if (reply.bytes.startsWith("HTTP/1.1 200"))
            ++*downloaded;
        return reply;
    });
    const auto publish = [&](int post, const char *date) {
        site.publish(feedOf(QStringLiteral("http://blog.example/%1").arg(post)), withDate ? date : "");
    };

    publish(1, "Sun, 01 Mar 2026 10:00:00 GMT");
    for (int visit = 1; visit <= 7; ++visit) {
        if (visit == 4)
            publish(2, "Sun, 01 Mar 2026 13:00:00 GMT");
        QCOMPARE(visits.visit(), QString(visit < 4 ? "http://blog.example/1" : "http://blog.example/2"));
        visits.restart();
        visits.now = visits.now.addSecs(10 * 60);
    }

    QCOMPARE(visits.requestCount(), 7);
    QCOMPARE(downloaded->load(), downloads);
    const RecordedRequest last = visits.lastRequest();
    QCOMPARE(last.hasHeader("If-None-Match"), tagSentBack);
    if (tagSentBack)
        QVERIFY(last.header("If-None-Match").endsWith(suffix + '"'));
    QCOMPARE(last.header("If-Modified-Since"), QByteArray(withDate ? "Sun, 01 Mar 2026 13:00:00 GMT" : ""));
}

void TestFeedMemory::notModifiedReadsAsTheKeptArticle()
{
    Visits visits;
    visits.answer({ feed("http://blog.example/1", { { "ETag", "\"v1\"" }, { "Last-Modified", "L1" } }),
        notModified({ { "ETag", "\"v2\"" } }), notModified(),
        feed("http://blog.example/2", { { "ETag", "\"v3\"" } }), notModified() });

    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v2\""));
    QCOMPARE(visits.lastRequest().header("If-Modified-Since"), QByteArray("L1"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v3\""));
    QVERIFY(!visits.lastRequest().hasHeader("If-Modified-Since"));
    QCOMPARE(visits.requestCount(), 5);
}

// A server that answers 304 to a request without conditions gives nothing
// to read; nothing is kept from it.
void TestFeedMemory::notModifiedToAnUnconditionalRequestFails()
{
    Visits visits;
    visits.answer({ notModified({ { "ETag", "\"v1\"" }, { "Cache-Control", "max-age=600" } }),
        feed("http://blog.example/1") });
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QVERIFY(!visits.lastRequest().hasHeader("If-None-Match"));
}

// The kept article was read with the blog's encode of then; under another
// one the same bytes may read otherwise, so the feed is read afresh.
void TestFeedMemory::anotherEncodeIsAMiss()
{
    Visits visits;
    visits.answer(
        { feed("http://blog.example/1", { { "ETag", "\"v1\"" }, { "Cache-Control", "max-age=600" } }),
            feed("http://blog.example/1", { { "ETag", "\"v1\"" } }) });
    QCOMPARE(visits.visit(visits.feedUrl(), "utf-8"), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(visits.feedUrl(), "gbk"), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), 2);
    QVERIFY(!visits.lastRequest().hasHeader("If-None-Match"));
}

void TestFeedMemory::freshAnswersAreNotAsked_data()
{
    QTest::addColumn<HeaderList>("headers"); // of the first answer, besides an ETag
    QTest::addColumn<int>("later"); // seconds until the second visit
    QTest::addColumn<bool>("asked"); // whether the second visit sent a request
    QTest::addColumn<bool>("conditional"); // and whether it had a condition

    const auto at = [](int seconds) { return QByteArray(httpDate(start.addSecs(seconds)).toLatin1()); };
    const HeaderList halfHour { { "Cache-Control", "max-age=1800" } };
    QTest::newRow("max-age: fresh") << halfHour << 1799 << false << false;
    QTest::newRow("max-age: stale") << halfHour << 1800 << true << true;
    const HeaderList day { { "Cache-Control", "public, max-age=86400" } };
    QTest::newRow("a day is an hour: fresh") << day << 3599 << false << false;
    QTest::newRow("a day is an hour: stale") << day << 3601 << true << true;
    QTest::newRow("no-cache") << HeaderList { { "Cache-Control", "no-cache, max-age=600" } } << 1 << true
                              << true;
    QTest::newRow("max-age=0") << HeaderList { { "Cache-Control", "max-age=0" } } << 1 << true << true;
    QTest::newRow("max-age=abc") << HeaderList { { "Cache-Control", "max-age=abc" } } << 1 << true << true;
    const HeaderList expires { { "Date", at(0) }, { "Expires", at(600) } };
    QTest::newRow("Expires against Date: fresh") << expires << 599 << false << false;
    QTest::newRow("Expires against Date: stale") << expires << 601 << true << true;
    QTest::newRow("no-store keeps nothing")
        << HeaderList { { "Cache-Control", "no-store, max-age=600" } } << 1 << true << false;
}

void TestFeedMemory::freshAnswersAreNotAsked()
{
    QFETCH(HeaderList, headers);
    QFETCH(int, later);
    QFETCH(bool, asked);
    QFETCH(bool, conditional);

    Visits visits;
    visits.answer(
        { feed("http://blog.example/1", headers + HeaderList { { "ETag", "\"v1\"" } }), notModified() });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    visits.now = start.addSecs(later);
    QCOMPARE(visits.visit(),
        asked && !conditional ? QStringLiteral("<download failed>")
                              : QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), asked ? 2 : 1);
    if (asked)
        QCOMPARE(visits.lastRequest().hasHeader("If-None-Match"), conditional);
}

void TestFeedMemory::refusingServersAreLeftAlone_data()
{
    QTest::addColumn<Reply>("refusal");
    QTest::addColumn<int>("heldFor"); // seconds; 0: not held

    const auto refusal = [](int status, const HeaderList &headers) {
        return Reply::response(status, "busy", headers, Reply::Connection::KeepAlive);
    };
    QTest::newRow("429, seconds") << refusal(429, { { "Retry-After", "120" } }) << 120;
    QTest::newRow("503, seconds") << refusal(503, { { "Retry-After", "900" } }) << 900;
    QTest::newRow("503, an HTTP date") << refusal(503,
        { { "Date", httpDate(start).toLatin1() },
            { "Retry-After", httpDate(start.addSecs(1800)).toLatin1() } })
                                       << 1800;
    QTest::newRow("429, a year is six hours") << refusal(429, { { "Retry-After", "31536000" } }) << 6 * 3600;
    QTest::newRow("429 without Retry-After: ten minutes") << refusal(429, {}) << 600;
    QTest::newRow("429, -1: ten minutes") << refusal(429, { { "Retry-After", "-1" } }) << 600;
    QTest::newRow("429, garbage: ten minutes") << refusal(429, { { "Retry-After", "soon!" } }) << 600;
    QTest::newRow("503, -1: not held") << refusal(503, { { "Retry-After", "-1" } }) << 0;
    QTest::newRow("503 without Retry-After: not held") << refusal(503, {}) << 0;
    QTest::newRow("500 with Retry-After: not held") << refusal(500, { { "Retry-After", "600" } }) << 0;
}

// The visit that is refused fails as before; while the hold lasts, nothing
// is sent and the blog reads as its kept article.
void TestFeedMemory::refusingServersAreLeftAlone()
{
    QFETCH(Reply, refusal);
    QFETCH(int, heldFor);

    Visits visits;
    visits.answer({ feed("http://blog.example/1", { { "ETag", "\"v1\"" } }), refusal, notModified() });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.requestCount(), 2);

    if (heldFor > 1) {
        visits.now = start.addSecs(heldFor - 1);
        QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
        QCOMPARE(visits.requestCount(), 2);
    }
    visits.now = start.addSecs(heldFor + 1);
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), 3);
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
}

void TestFeedMemory::aHeldOriginWithNothingKeptFails()
{
    Visits visits;
    visits.answer(
        { Reply::response(429, "busy", { { "Retry-After", "60" } }), feed("http://blog.example/1") });
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.requestCount(), 1);
    visits.now = start.addSecs(61);
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
}

// A hold covers scheme, host and port: another feed of the same server
// waits too, a feed of another server does not.
void TestFeedMemory::aHoldCoversItsOriginOnly()
{
    Visits visits;
    LoopbackServer other;
    other.setHandler([](const RecordedRequest &) { return feed("http://other.example/1"); });
    visits.answer({ Reply::response(429, "busy", { { "Retry-After", "60" } }) });
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.visit(visits.server.url("/another-feed.xml")), QStringLiteral("<download failed>"));
    QCOMPARE(visits.requestCount(), 1);
    QCOMPARE(visits.visit(other.url("/feed.xml")), QStringLiteral("http://other.example/1"));
    QCOMPARE(other.requests().size(), 1);
}

void TestFeedMemory::permanentRedirectionsAreRemembered_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("secondVisit"); // the paths it asked

    QTest::newRow("301") << 301 << QByteArrayList { "/new.xml" };
    QTest::newRow("308") << 308 << QByteArrayList { "/new.xml" };
    QTest::newRow("302") << 302 << QByteArrayList { "/feed.xml", "/new.xml" };
    QTest::newRow("303") << 303 << QByteArrayList { "/feed.xml", "/new.xml" };
    QTest::newRow("307") << 307 << QByteArrayList { "/feed.xml", "/new.xml" };
}

void TestFeedMemory::permanentRedirectionsAreRemembered()
{
    QFETCH(int, status);
    QFETCH(QByteArrayList, secondVisit);

    Visits visits;
    visits.server.setHandler([status](const RecordedRequest &request) {
        if (request.path() == "/feed.xml")
            return Reply::redirect("/new.xml", status, Reply::Connection::KeepAlive);
        return feed("http://blog.example/1");
    });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    visits.server.clearRequests();
    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QByteArrayList paths;
    for (const RecordedRequest &request : visits.server.requests())
        paths += request.path();
    QCOMPARE(paths, secondVisit);
}

void TestFeedMemory::aGoneTargetIsForgotten_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("forgotten");

    QTest::newRow("404") << 404 << true;
    QTest::newRow("410") << 410 << true;
    QTest::newRow("500 is no reason") << 500 << false;
}

void TestFeedMemory::aGoneTargetIsForgotten()
{
    QFETCH(int, status);
    QFETCH(bool, forgotten);

    Visits visits;
    visits.answer({ Reply::redirect("/new.xml", 301, Reply::Connection::KeepAlive),
        feed("http://blog.example/1"), Reply::response(status, "gone", {}, Reply::Connection::KeepAlive),
        feed("http://blog.example/2") });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.lastRequest().path(), QByteArray("/new.xml"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.lastRequest().path(), forgotten ? QByteArray("/feed.xml") : QByteArray("/new.xml"));
}

// A remembered target that now sends the client round in a circle costs one
// bounded failure; the next visit starts from the feed's own address.
void TestFeedMemory::aRedirectLoopThroughAKeptTargetEnds()
{
    Visits visits;
    bool looping = false;
    visits.server.setHandler([&looping](const RecordedRequest &request) {
        if (request.path() == "/feed.xml")
            return Reply::redirect("/new.xml", 301, Reply::Connection::KeepAlive);
        if (looping)
            return Reply::redirect("/feed.xml", 308, Reply::Connection::KeepAlive);
        return feed("http://blog.example/1");
    });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    looping = true;
    visits.server.clearRequests();
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.server.requests().first().path(), QByteArray("/new.xml"));
    QCOMPARE(visits.requestCount(), 15);

    visits.server.clearRequests();
    looping = false;
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.server.requests().first().path(), QByteArray("/feed.xml"));
}

// Validators, freshness and holds are in the file: the program started
// again asks conditionally, or not at all.
void TestFeedMemory::theMemoryOutlivesTheProgram()
{
    Visits visits;
    LoopbackServer busy;
    busy.setHandler([](const RecordedRequest &) {
        return Reply::response(429, "busy", { { "Retry-After", "600" } });
    });
    visits.answer(
        { feed("http://blog.example/1", { { "ETag", "\"v1\"" }, { "Cache-Control", "max-age=300" } }),
            notModified() });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(busy.url("/feed.xml")), QStringLiteral("<download failed>"));

    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), 1);
    visits.now = start.addSecs(301);
    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), 2);
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(visits.visit(busy.url("/feed.xml")), QStringLiteral("<download failed>"));
    QCOMPARE(busy.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestFeedMemory)
#include "tst_feedmemory.moc"
