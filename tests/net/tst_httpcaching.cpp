// The caching rules on header values as servers send them: how long an answer
// is fresh, when it may not be kept, how long a refusing server is left
// alone, and which origin a hold covers.

#include "net/httpcaching.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Every date below is read against this moment unless the answer has a Date.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());

HttpCacheFields withCacheControl(const QByteArray &cacheControl)
{
    HttpCacheFields fields;
    fields.cacheControl = cacheControl;
    return fields;
}

} // namespace

class TestHttpCaching : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void freshness_data();
    void freshness();
    void noStore_data();
    void noStore();
    void retryAfter_data();
    void retryAfter();
    void origins_data();
    void origins();
    void revisits_data();
    void revisits();
};

void TestHttpCaching::freshness_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("expires");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<qint64>("seconds");

    const QByteArray noon = "Sun, 01 Mar 2026 12:00:00 GMT";
    QTest::newRow("max-age") << QByteArray("max-age=1800") << QByteArray() << QByteArray() << qint64(1800);
    QTest::newRow("max-age among other directives, any case")
        << QByteArray("public, Max-Age=600, must-revalidate") << QByteArray() << QByteArray() << qint64(600);
    QTest::newRow("max-age quoted") << QByteArray("max-age=\"120\"") << QByteArray() << QByteArray()
                                    << qint64(120);
    QTest::newRow("max-age is capped at an hour")
        << QByteArray("max-age=86400") << QByteArray() << QByteArray() << qint64(3600);
    QTest::newRow("a max-age of many digits is capped, not wrapped")
        << QByteArray("max-age=99999999999999999999999") << QByteArray() << QByteArray() << qint64(3600);
    QTest::newRow("max-age=0 asks every time")
        << QByteArray("max-age=0") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("max-age=abc is stale")
        << QByteArray("max-age=abc") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("max-age=-5 is stale")
        << QByteArray("max-age=-5") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("max-age without a value is stale")
        << QByteArray("max-age") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("the first of two max-age counts")
        << QByteArray("max-age=60, max-age=900") << QByteArray() << QByteArray() << qint64(60);
    QTest::newRow("no-cache asks every time")
        << QByteArray("max-age=600, no-cache") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("a qualified no-cache too") << QByteArray("no-cache=\"Set-Cookie, Vary\", max-age=600")
                                              << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("a comma in a quoted value ends no directive")
        << QByteArray("private=\"a, max-age=5\", max-age=700") << QByteArray() << QByteArray() << qint64(700);
    QTest::newRow("no-store is never fresh")
        << QByteArray("no-store, max-age=600") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("s-maxage is for shared caches")
        << QByteArray("s-maxage=600") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("max-age wins over Expires")
        << QByteArray("max-age=60") << QByteArray("Sun, 01 Mar 2026 12:30:00 GMT") << noon << qint64(60);
    QTest::newRow("a max-age that does not read leaves Expires unread")
        << QByteArray("max-age=abc") << QByteArray("Sun, 01 Mar 2026 12:30:00 GMT") << noon << qint64(0);
    QTest::newRow("Expires against Date") << QByteArray() << QByteArray("Sun, 01 Mar 2026 12:30:00 GMT")
                                          << QByteArray("Sun, 01 Mar 2026 12:20:00 GMT") << qint64(600);
    QTest::newRow("Expires against Date, whatever our clock says")
        << QByteArray() << QByteArray("Mon, 02 Mar 2026 08:10:00 GMT")
        << QByteArray("Mon, 02 Mar 2026 08:00:00 GMT") << qint64(600);
    QTest::newRow("Expires against now without Date")
        << QByteArray() << QByteArray("Sun, 01 Mar 2026 12:15:00 GMT") << QByteArray() << qint64(900);
    QTest::newRow("Expires in an old form")
        << QByteArray() << QByteArray("Sunday, 01-Mar-26 12:05:00 GMT") << noon << qint64(300);
    QTest::newRow("Expires capped at an hour")
        << QByteArray() << QByteArray("Fri, 01 Jan 2027 00:00:00 GMT") << noon << qint64(3600);
    QTest::newRow("Expires in the past")
        << QByteArray() << QByteArray("Sat, 28 Feb 2026 12:00:00 GMT") << noon << qint64(0);
    QTest::newRow("Expires: 0 is already expired") << QByteArray() << QByteArray("0") << noon << qint64(0);
    QTest::newRow("Expires: garbage is already expired")
        << QByteArray() << QByteArray("soon") << noon << qint64(0);
    QTest::newRow("nothing: no heuristic from Last-Modified")
        << QByteArray() << QByteArray() << noon << qint64(0);
}

void TestHttpCaching::freshness()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, expires);
    QFETCH(QByteArray, date);
    QFETCH(qint64, seconds);

    HttpCacheFields fields = withCacheControl(cacheControl);
    fields.expires = expires;
    fields.date = date;
    fields.lastModified = "Sat, 01 Mar 2025 12:00:00 GMT";
    QCOMPARE(freshnessLifetime(fields, now).count(), seconds);
}

void TestHttpCaching::noStore_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<bool>("forbids");

    QTest::newRow("no-store") << QByteArray("no-store") << true;
    QTest::newRow("among others, in capitals") << QByteArray("private, NO-STORE") << true;
    QTest::newRow("no-cache is no no-store") << QByteArray("no-cache") << false;
    QTest::newRow("inside a quoted value") << QByteArray("private=\"no-store\"") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestHttpCaching::noStore()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(bool, forbids);
    QCOMPARE(forbidsStoring(withCacheControl(cacheControl)), forbids);
}

void TestHttpCaching::retryAfter_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<qint64>("seconds"); // -1: no hold

    QTest::newRow("429 in seconds") << 429 << QByteArray("120") << QByteArray() << qint64(120);
    QTest::newRow("503 in seconds") << 503 << QByteArray("3600") << QByteArray() << qint64(3600);
    QTest::newRow("an HTTP date against Date") << 503 << QByteArray("Sun, 01 Mar 2026 13:00:00 GMT")
                                               << QByteArray("Sun, 01 Mar 2026 12:30:00 GMT") << qint64(1800);
    QTest::newRow("an HTTP date against now")
        << 429 << QByteArray("Sun, 01 Mar 2026 12:10:00 GMT") << QByteArray() << qint64(600);
    QTest::newRow("a year is capped at six hours")
        << 429 << QByteArray("31536000") << QByteArray() << qint64(6 * 3600);
    QTest::newRow("a date a year ahead too")
        << 503 << QByteArray("Mon, 01 Mar 2027 12:00:00 GMT") << QByteArray() << qint64(6 * 3600);
    QTest::newRow("a date passed holds nothing")
        << 503 << QByteArray("Sun, 01 Mar 2026 11:00:00 GMT") << QByteArray() << qint64(-1);
    QTest::newRow("0 holds nothing") << 503 << QByteArray("0") << QByteArray() << qint64(-1);
    QTest::newRow("-1 is garbage: a 429 waits its ten minutes")
        << 429 << QByteArray("-1") << QByteArray() << qint64(600);
    QTest::newRow("-1 is garbage: a 503 is not held")
        << 503 << QByteArray("-1") << QByteArray() << qint64(-1);
    QTest::newRow("garbage") << 429 << QByteArray("later, please") << QByteArray() << qint64(600);
    QTest::newRow("a fraction is garbage") << 503 << QByteArray("1.5") << QByteArray() << qint64(-1);
    QTest::newRow("a 429 without Retry-After") << 429 << QByteArray() << QByteArray() << qint64(600);
    QTest::newRow("a 503 without Retry-After") << 503 << QByteArray() << QByteArray() << qint64(-1);
    QTest::newRow("a 500 with Retry-After is not held")
        << 500 << QByteArray("60") << QByteArray() << qint64(-1);
    QTest::newRow("a 404 with Retry-After is not held")
        << 404 << QByteArray("60") << QByteArray() << qint64(-1);
}

void TestHttpCaching::retryAfter()
{
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    QFETCH(QByteArray, date);
    QFETCH(qint64, seconds);

    HttpCacheFields fields;
    fields.retryAfter = retryAfter;
    fields.date = date;
    const std::optional<std::chrono::seconds> hold = retryAfterHold(status, fields, now);
    QCOMPARE(hold ? hold->count() : qint64(-1), seconds);
}

void TestHttpCaching::origins_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin");

    QTest::newRow("the default port written out")
        << "http://Blog.Example/feed.xml?x=1" << QStringLiteral("http://blog.example:80");
    QTest::newRow("https") << "https://blog.example/feed" << QStringLiteral("https://blog.example:443");
    QTest::newRow("a port of its own")
        << "http://blog.example:8080/a" << QStringLiteral("http://blog.example:8080");
    QTest::newRow("user information is no part of it")
        << "http://u:p@blog.example/a" << QStringLiteral("http://blog.example:80");
    QTest::newRow("IPv6") << "http://[::1]:81/a" << QStringLiteral("http://[::1]:81");
    QTest::newRow("blanks around it, as the client reads it") << " http://blog.example/a \r\n"
                                                              << QStringLiteral("http://blog.example:80");
    QTest::newRow("no http address") << "ftp://blog.example/a" << QString();
    QTest::newRow("no address") << "feed" << QString();
}

void TestHttpCaching::origins()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QCOMPARE(httpOrigin(address), origin);
}

// Which kept validators a revisit sends: a tag that one of Apache's
// compression modules marked gives way to the date, and only to a date.
void TestHttpCaching::revisits_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("sentTag");

    const QByteArray date = "Sun, 01 Mar 2026 10:00:00 GMT";
    QTest::newRow("mod_deflate's tag") << QByteArray("\"2c-5f3a-gzip\"") << date << QByteArray();
    QTest::newRow("mod_brotli's tag") << QByteArray("\"2c-5f3a-br\"") << date << QByteArray();
    QTest::newRow("a weak one") << QByteArray("W/\"2c-5f3a-gzip\"") << date << QByteArray();
    QTest::newRow("blanks around it") << QByteArray(" \"x-gzip\" ") << date << QByteArray();
    QTest::newRow("no date to send instead")
        << QByteArray("\"2c-5f3a-gzip\"") << QByteArray() << QByteArray("\"2c-5f3a-gzip\"");
    QTest::newRow("a plain tag") << QByteArray("\"2c-5f3a\"") << date << QByteArray("\"2c-5f3a\"");
    QTest::newRow("the suffix outside the quotes")
        << QByteArray("\"2c\"-gzip") << date << QByteArray("\"2c\"-gzip");
    QTest::newRow("a tag without quotes is not Apache's")
        << QByteArray("2c-gzip") << date << QByteArray("2c-gzip");
    QTest::newRow("another suffix") << QByteArray("\"2c-zstd\"") << date << QByteArray("\"2c-zstd\"");
    QTest::newRow("a suffix in other letters")
        << QByteArray("\"2c-GZIP\"") << date << QByteArray("\"2c-GZIP\"");
    QTest::newRow("only the suffix") << QByteArray("\"-br\"") << date << QByteArray();
    QTest::newRow("no tag") << QByteArray() << date << QByteArray();
}

void TestHttpCaching::revisits()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, sentTag);

    const HttpConditions sent = revisitConditions(HttpConditions { etag, lastModified });
    QCOMPARE(sent.ifNoneMatch, sentTag);
    // The date goes exactly as kept, whichever tag goes.
    QCOMPARE(sent.ifModifiedSince, lastModified);
}

QTEST_GUILESS_MAIN(TestHttpCaching)
#include "tst_httpcaching.moc"
