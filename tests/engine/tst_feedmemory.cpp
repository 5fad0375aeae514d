// The feed reader with its memory against a real feed server on 127.0.0.1
// that records every request, on a clock the test moves: what goes back to
// the server (validators as received), when nothing goes at all (fresh
// answers, servers that asked to be left alone), where it asks (permanent
// redirections), what a 304 reads as, and how each memory ends or gives way
// when it fails.

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"
#include "net/httpclient.h"
#include "net/namelookup.h"
#include "tests/support/boundedcall.h"
#include "tests/support/conditionalsite.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/refusingport.h"
#include "tests/support/testcertificates.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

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
        memory = std::make_unique<FeedMemory>(file(), [this] { return now; });
        reader = std::make_unique<FeedReader>(client, *memory);
    }

    // What the memory keeps for the feed, as a program started now would
    // read it.
    std::optional<KeptFeed> kept(const QString &address)
    {
        restart();
        return memory->find(address);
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
    std::unique_ptr<FeedMemory> memory;
    std::unique_ptr<FeedReader> reader;
};

// Names for targets that no request reaches, answered by a stand-in for the
// system's name lookup for the life of the object, which counts how often
// each was looked up: a connection to such a target starts with its lookup,
// so the count shows whether the target was asked. "gone.test" does not
// resolve; every other name is 127.0.0.1.
class StandInNames {
public:
    StandInNames()
    {
        // The lookup runs on a thread of its own; it reaches the counts, not
        // this object.
        replaceNameLookup([counts = m_counts](const QByteArray &host) -> NameLookupResult {
            std::lock_guard lock(counts->mutex);
            ++counts->lookups[host];
            if (host == "gone.test")
                return QStringLiteral("no such name");
            return std::vector { boost::asio::ip::make_address("127.0.0.1") };
        });
    }
    ~StandInNames() { replaceNameLookup({}); }
    StandInNames(const StandInNames &) = delete;
    StandInNames &operator=(const StandInNames &) = delete;

    int lookups(const QByteArray &host) const
    {
        std::lock_guard lock(m_counts->mutex);
        return m_counts->lookups.value(host);
    }

private:
    struct Counts {
        std::mutex mutex;
        QHash<QByteArray, int> lookups;
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

// A remembered target that gives no feed, in one of the ways a server fails:
// "refused" (nothing listens), "no such name", "TLS" (a certificate nobody
// signed), or "answering" with the given reply.
class FailingTarget {
public:
    FailingTarget(const QString &kind, const Reply &reply)
    {
        if (kind == u"refused") {
            m_refusing = std::make_unique<RefusingPort>();
            m_host = "refused.test";
            m_url = QStringLiteral("http://refused.test:%1/new.xml").arg(m_refusing->port());
        } else if (kind == u"no such name") {
            m_host = "gone.test";
            m_url = QStringLiteral("http://gone.test/new.xml");
        } else if (kind == u"TLS") {
            m_certificates = std::make_unique<TestCertificates>();
            m_server = tlsPeer(*m_certificates, u"selfSigned");
            m_host = "tls.test";
            m_url = QStringLiteral("https://tls.test:%1/new.xml").arg(m_server->port());
        } else {
            m_server = std::make_unique<LoopbackServer>();
            m_server->setHandler([reply](const RecordedRequest &) { return reply; });
            m_url = m_server->url("/new.xml");
        }
    }

    QString url() const { return m_url; }
    // How often it was asked: the requests that reached it, or for a target
    // no request reaches, the lookups of its name.
    int requestCount() const
    {
        if (!m_host.isEmpty())
            return m_names.lookups(m_host);
        return static_cast<int>(m_server->requests().size());
    }
    // Only for one that answers.
    RecordedRequest lastRequest() const { return m_server->requests().last(); }

private:
    StandInNames m_names;
    QByteArray m_host;
    std::unique_ptr<RefusingPort> m_refusing;
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<LoopbackServer> m_server;
    QString m_url;
};

// What an earlier visit left: the article of then with its ETag, and a
// target the feed was sent to for good.
KeptFeed keptWithTarget(const QString &target)
{
    KeptFeed feed;
    feed.validators.ifNoneMatch = "\"v1\"";
    feed.article = LatestArticle { QStringLiteral("t"), QStringLiteral("http://blog.example/1") };
    feed.encode = encode;
    feed.permanentAddress = target;
    return feed;
}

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
    void aFailingTargetGivesWay_data();
    void aFailingTargetGivesWay();
    void aTargetThatAsksToBeLeftAloneIsNotPassedBy_data();
    void aTargetThatAsksToBeLeftAloneIsNotPassedBy();
    void validatorsARefusingTargetClearedStayCleared_data();
    void validatorsARefusingTargetClearedStayCleared();
    void aTargetStaysUntilTheFeedsOwnAddressAnswers();
    void aHoldOnTheFeedsOwnServerIsKeptByTheFallback();
    void aRedirectLoopThroughAKeptTargetEnds();
    void aTargetIsFollowedForThirtyDays_data();
    void aTargetIsFollowedForThirtyDays();
    void aRedirectionOverPlainHttpToAnotherHostIsNotRemembered_data();
    void aRedirectionOverPlainHttpToAnotherHostIsNotRemembered();
    void aKeptArticleStandsForAWeek_data();
    void aKeptArticleStandsForAWeek();
    void validatorsRefusedAsAClientErrorGo_data();
    void validatorsRefusedAsAClientErrorGo();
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

void TestFeedMemory::aFailingTargetGivesWay_data()
{
    QTest::addColumn<QString>("target"); // FailingTarget's kind
    QTest::addColumn<Reply>("reply"); // its answer, when it answers
    QTest::addColumn<bool>("restarts"); // the program started again before each visit

    const auto answer = [](int status, const QByteArray &body, const HeaderList &headers = {}) {
        return Reply::response(status, body, headers, Reply::Connection::KeepAlive);
    };
    const QList<std::tuple<const char *, QString, Reply>> failures {
        { "refused", QStringLiteral("refused"), Reply() },
        { "no such name", QStringLiteral("no such name"), Reply() },
        { "a certificate that does not verify", QStringLiteral("TLS"), Reply() },
        { "closed without a byte", QStringLiteral("answering"), Reply::raw({}, Reply::Ending::Close) },
        { "500", QStringLiteral("answering"), answer(500, "oops") },
        { "502", QStringLiteral("answering"), answer(502, "bad gateway") },
        { "503 without Retry-After", QStringLiteral("answering"), answer(503, "busy") },
        { "404", QStringLiteral("answering"), answer(404, "gone") },
        { "410", QStringLiteral("answering"), answer(410, "gone") },
        { "a body that is no feed", QStringLiteral("answering"),
            Reply::ok("<html><body>parked domain</body></html>", "text/html", Reply::Connection::KeepAlive) },
    };
    for (const auto &[name, kind, reply] : failures) {
        QTest::addRow("%s", name) << kind << reply << false;
        QTest::addRow("%s, after a restart", name) << kind << reply << true;
    }
}

// The target fails: the same visit asks the feed's own address, once, and
// what it gives is the visit's article; the target is forgotten, so the next
// visit asks there first.
void TestFeedMemory::aFailingTargetGivesWay()
{
    QFETCH(QString, target);
    QFETCH(Reply, reply);
    QFETCH(bool, restarts);

    Visits visits;
    FailingTarget failing(target, reply);
    visits.server.setHandler([](const RecordedRequest &) { return feed("http://blog.example/2"); });
    visits.memory->keep(visits.feedUrl(), keptWithTarget(failing.url()));
    if (restarts)
        visits.restart();

    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.requestCount(), 1);
    QCOMPARE(visits.lastRequest().path(), QByteArray("/feed.xml"));
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(failing.requestCount(), 1);

    if (restarts)
        visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.requestCount(), 2);
    QCOMPARE(failing.requestCount(), 1);
    const std::optional<KeptFeed> kept = visits.kept(visits.feedUrl());
    QVERIFY(kept);
    QCOMPARE(kept->permanentAddress, QString());
}

void TestFeedMemory::aTargetThatAsksToBeLeftAloneIsNotPassedBy_data()
{
    QTest::addColumn<Reply>("refusal"); // the target's
    QTest::addColumn<int>("heldFor"); // seconds

    const auto refusal = [](int status, const HeaderList &headers) {
        return Reply::response(status, "busy", headers, Reply::Connection::KeepAlive);
    };
    QTest::newRow("429 without Retry-After") << refusal(429, {}) << 600;
    QTest::newRow("429, Retry-After in seconds") << refusal(429, { { "Retry-After", "120" } }) << 120;
    QTest::newRow("503, held an hour") << refusal(503, { { "Retry-After", "3600" } }) << 3600;
}

// A target on another server that asks to be left alone holds that server
// only; the feed's own address, whose permanent redirection leads straight
// back there, is not asked in the same visit, and what was kept (the target,
// the article and its validators) stays for when the hold ends.
void TestFeedMemory::aTargetThatAsksToBeLeftAloneIsNotPassedBy()
{
    QFETCH(Reply, refusal);
    QFETCH(int, heldFor);

    Visits visits;
    FailingTarget failing(QStringLiteral("answering"), refusal);
    const QByteArray location = failing.url().toUtf8();
    visits.server.setHandler([location](const RecordedRequest &) {
        return Reply::redirect(location, 301, Reply::Connection::KeepAlive);
    });
    visits.memory->keep(visits.feedUrl(), keptWithTarget(failing.url()));

    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(failing.requestCount(), 1);
    QCOMPARE(visits.requestCount(), 0);
    const std::optional<KeptFeed> kept = visits.kept(visits.feedUrl());
    QVERIFY(kept);
    QCOMPARE(kept->permanentAddress, failing.url());
    QCOMPARE(kept->validators.ifNoneMatch, QByteArray("\"v1\""));

    visits.now = start.addSecs(heldFor - 1);
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(failing.requestCount(), 1);

    visits.now = start.addSecs(heldFor + 1);
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(failing.requestCount(), 2);
    QCOMPARE(visits.requestCount(), 0);
}

void TestFeedMemory::validatorsARefusingTargetClearedStayCleared_data()
{
    QTest::addColumn<Reply>("own"); // the feed's own address's answer to the fallback
    QTest::addColumn<bool>("targetKept");

    QTest::newRow("the feed's own address fails: the target goes too")
        << Reply::response(500, "oops", {}, Reply::Connection::KeepAlive) << false;
    QTest::newRow("no answer at the feed's own address: the target stays")
        << Reply::raw({}, Reply::Ending::Close) << true;
}

// A target's 4xx to the conditional request may be the validators' fault, so
// they go; the fallback to the feed's own address in the same visit does not
// bring them back, whatever it answers.
void TestFeedMemory::validatorsARefusingTargetClearedStayCleared()
{
    QFETCH(Reply, own);
    QFETCH(bool, targetKept);

    Visits visits;
    FailingTarget failing(
        QStringLiteral("answering"), Reply::response(412, "no", {}, Reply::Connection::KeepAlive));
    visits.answer({ own, feed("http://blog.example/2") });
    visits.memory->keep(visits.feedUrl(), keptWithTarget(failing.url()));

    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(failing.requestCount(), 1);
    QCOMPARE(visits.requestCount(), 1);

    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(failing.requestCount(), targetKept ? 2 : 1);
    const RecordedRequest next = targetKept ? failing.lastRequest() : visits.lastRequest();
    QVERIFY(!next.hasHeader("If-None-Match"));
}

// Nothing is learned while the feed's own address gives no answer either:
// the target is asked again next time, and forgotten once the feed's own
// address answers.
void TestFeedMemory::aTargetStaysUntilTheFeedsOwnAddressAnswers()
{
    Visits visits;
    FailingTarget failing(QStringLiteral("answering"), Reply::response(500, "oops"));
    visits.memory->keep(visits.feedUrl(), keptWithTarget(failing.url()));
    visits.answer({ Reply::raw({}, Reply::Ending::Close), feed("http://blog.example/2") });

    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(failing.requestCount(), 1);
    QCOMPARE(visits.kept(visits.feedUrl())->permanentAddress, failing.url());

    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(failing.requestCount(), 2);
    QCOMPARE(visits.kept(visits.feedUrl())->permanentAddress, QString());
}

// A target on the feed's own server that asks to be left alone holds that
// server, so the feed's own address is not asked in the same visit either.
void TestFeedMemory::aHoldOnTheFeedsOwnServerIsKeptByTheFallback()
{
    Visits visits;
    visits.server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/new.xml")
            return Reply::response(503, "busy", { { "Retry-After", "600" } }, Reply::Connection::KeepAlive);
        return feed("http://blog.example/2");
    });
    visits.memory->keep(visits.feedUrl(), keptWithTarget(visits.server.url("/new.xml")));

    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.requestCount(), 1);
    QCOMPARE(visits.lastRequest().path(), QByteArray("/new.xml"));
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.requestCount(), 1);
}

// A remembered target that now sends the client round in a circle costs a
// bounded failure there and one at the feed's own address; the next visit
// starts from the feed's own address.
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
    // Fifteen requests round the circle from the target, and as many from
    // the feed's own address, which leads into it again.
    QCOMPARE(visits.server.requests().first().path(), QByteArray("/new.xml"));
    QCOMPARE(visits.requestCount(), 30);
    QCOMPARE(visits.server.requests().at(15).path(), QByteArray("/feed.xml"));

    visits.server.clearRequests();
    looping = false;
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.server.requests().first().path(), QByteArray("/feed.xml"));
}

void TestFeedMemory::aTargetIsFollowedForThirtyDays_data()
{
    QTest::addColumn<qint64>("later"); // seconds from the visit that learned it
    QTest::addColumn<QByteArray>("firstAsked");

    const qint64 day = 24 * 3600;
    QTest::newRow("29 days: the target") << 29 * day << QByteArray("/new.xml");
    QTest::newRow("30 days and a second: the feed's own address") << 30 * day + 1 << QByteArray("/feed.xml");
    QTest::newRow("a clock turned back a day: the feed's own address") << -day << QByteArray("/feed.xml");
}

// Counted from the answer of the feed's own address that led there, across
// restarts; visits at the target in between do not push it on.
void TestFeedMemory::aTargetIsFollowedForThirtyDays()
{
    QFETCH(qint64, later);
    QFETCH(QByteArray, firstAsked);

    Visits visits;
    visits.server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/feed.xml")
            return Reply::redirect("/new.xml", 301, Reply::Connection::KeepAlive);
        return feed("http://blog.example/1");
    });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    for (const int days : { 10, 20 }) {
        visits.now = start.addDays(days);
        visits.restart();
        visits.server.clearRequests();
        QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
        QCOMPARE(visits.lastRequest().path(), QByteArray("/new.xml"));
        QCOMPARE(visits.requestCount(), 1);
    }

    visits.now = start.addSecs(later);
    visits.restart();
    visits.server.clearRequests();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.server.requests().first().path(), firstAsked);
}

void TestFeedMemory::aRedirectionOverPlainHttpToAnotherHostIsNotRemembered_data()
{
    QTest::addColumn<bool>("overTls"); // the feed's own address
    QTest::addColumn<QString>("targetHost");
    QTest::addColumn<bool>("remembered");

    QTest::newRow("plain http to another host: followed, not remembered") << false << "localhost" << false;
    QTest::newRow("plain http to the same host, another port: remembered") << false << "127.0.0.1" << true;
    QTest::newRow("https to another host: remembered") << true << "localhost" << true;
}

void TestFeedMemory::aRedirectionOverPlainHttpToAnotherHostIsNotRemembered()
{
    QFETCH(bool, overTls);
    QFETCH(QString, targetHost);
    QFETCH(bool, remembered);

    // Trusted before the client is made, which reads the authority then.
    TrustedTestAuthority trust;
    Visits visits;
    std::unique_ptr<LoopbackServer> origin
        = overTls ? tlsPeer(trust.certificates(), u"trusted") : std::make_unique<LoopbackServer>();
    LoopbackServer target;
    target.setHandler([](const RecordedRequest &) { return feed("http://blog.example/1"); });
    const QByteArray location
        = QStringLiteral("http://%1:%2/new.xml").arg(targetHost).arg(target.port()).toUtf8();
    origin->setHandler([location](const RecordedRequest &) {
        return Reply::redirect(location, 301, Reply::Connection::KeepAlive);
    });

    const QString address = origin->url("/feed.xml");
    QCOMPARE(visits.visit(address), QStringLiteral("http://blog.example/1"));
    QCOMPARE(origin->requests().size(), 1);
    QCOMPARE(target.requests().size(), 1);
    visits.restart();
    QCOMPARE(visits.visit(address), QStringLiteral("http://blog.example/1"));
    QCOMPARE(origin->requests().size(), remembered ? 1 : 2);
    QCOMPARE(target.requests().size(), 2);
}

void TestFeedMemory::aKeptArticleStandsForAWeek_data()
{
    QTest::addColumn<qint64>("later"); // seconds from the 200 that gave it
    QTest::addColumn<bool>("conditional");

    const qint64 day = 24 * 3600;
    QTest::newRow("six days: asked conditionally") << 6 * day << true;
    QTest::newRow("a week and a second: asked plainly") << 7 * day + 1 << false;
    QTest::newRow("a clock turned back a day: asked plainly") << -day << false;
}

// A server that answers 304 whatever changed hides a new article for a week
// at most: 304s in between do not push the week on.
void TestFeedMemory::aKeptArticleStandsForAWeek()
{
    QFETCH(qint64, later);
    QFETCH(bool, conditional);

    Visits visits;
    bool given = false;
    visits.server.setHandler([&given](const RecordedRequest &request) {
        if (request.hasHeader("If-None-Match"))
            return notModified({ { "ETag", "\"v1\"" } });
        const QString link
            = given ? QStringLiteral("http://blog.example/2") : QStringLiteral("http://blog.example/1");
        given = true;
        return feed(link, { { "ETag", "\"v1\"" } });
    });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    visits.now = start.addDays(3);
    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QVERIFY(visits.lastRequest().hasHeader("If-None-Match"));

    visits.now = start.addSecs(later);
    visits.restart();
    QCOMPARE(visits.visit(),
        conditional ? QStringLiteral("http://blog.example/1") : QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.lastRequest().hasHeader("If-None-Match"), conditional);
}

void TestFeedMemory::validatorsRefusedAsAClientErrorGo_data()
{
    QTest::addColumn<int>("status"); // the answer to the conditional request
    QTest::addColumn<bool>("kept"); // whether the next request is conditional again

    QTest::newRow("400") << 400 << false;
    QTest::newRow("412") << 412 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("429: about the pace, kept") << 429 << true;
    QTest::newRow("500: the server's fault, kept") << 500 << true;
}

// A firewall that refuses the validators must not fail the feed at every
// visit: after one refusal the feed is asked plainly.
void TestFeedMemory::validatorsRefusedAsAClientErrorGo()
{
    QFETCH(int, status);
    QFETCH(bool, kept);

    Visits visits;
    visits.answer({ feed("http://blog.example/1", { { "ETag", "\"v1\"" } }),
        Reply::response(status, "no", { { "Retry-After", "1" } }, Reply::Connection::KeepAlive),
        feed("http://blog.example/2", { { "ETag", "\"v2\"" } }) });
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/1"));
    QCOMPARE(visits.visit(), QStringLiteral("<download failed>"));
    QCOMPARE(visits.lastRequest().header("If-None-Match"), QByteArray("\"v1\""));

    visits.now = start.addSecs(2);
    visits.restart();
    QCOMPARE(visits.visit(), QStringLiteral("http://blog.example/2"));
    QCOMPARE(visits.requestCount(), 3);
    QCOMPARE(visits.lastRequest().hasHeader("If-None-Match"), kept);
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
