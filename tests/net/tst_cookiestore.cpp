// The cookie store on its own: which Set-Cookie values it keeps and to which
// addresses they go back (host and domain, path, Secure, public suffixes,
// addresses that are IPs), how later answers replace and delete them, how
// they age, the dates an Expires attribute may be written in, and that a
// malformed value harms none of the others, and the bounds that keep a day of
// feed hosts from growing the store without end. The clock is the test's, so
// ages are exact to the second.

#include "net/httpcookiestore.h"

#include <QtTest>

namespace {

// The fixed moment every clock in these tests starts from, 12:00:00 UTC on 1 June 2030. The
// Expires values in laterAnswers_data lie one second either side of it, and the two-minute cookie
// in cookiesAgeWithTheClock expires 120 s after it.
const QDateTime kNow(QDate(2030, 6, 1), QTime(12, 0, 0), QTimeZone::utc());

// "c<first>=v; Path=/p<first>" and on: each cookie on a path of its own, so
// that a request can use one of them alone.
QByteArrayList cookiesOnTheirOwnPaths(int first, int count)
{
    // For first 50 and count 1 the list holds the single value "c50=v; Path=/p50", which a request
    // for "/p50" alone receives.
    QByteArrayList values;
    for (int i = first; i < first + count; ++i)
        values += "c" + QByteArray::number(i) + "=v; Path=/p" + QByteArray::number(i);
    return values;
}

// Counts the cookies in the header sent to url by counting the "; " separators and adding one, so
// "a=1; b=2" counts 2 and an empty header counts 0. The values built by these tests hold no "; "
// of their own, so the count is exact.
qsizetype cookiesSentTo(const HttpCookieStore &store, const QString &url)
{
    const QByteArray header = store.headerFor(QUrl(url));
    return header.isEmpty() ? 0 : header.count("; ") + 1;
}

// Builds the failure text for QVERIFY2, which takes a char pointer. The caller reads constData()
// from the temporary within the same full expression, while it still exists.
QByteArray mismatch(const QString &url, const QByteArray &actual, const QByteArray &expected)
{
    return QStringLiteral("for %1 the header was \"%2\", expected \"%3\"")
        .arg(url, QString::fromLatin1(actual), QString::fromLatin1(expected))
        .toUtf8();
}

} // namespace

// QtTest runs each private slot in the order declared; a slot with a matching _data slot runs once
// per row that the _data slot adds, with the row's columns fetched by QFETCH.
class TestCookieStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whereCookiesGo_data();
    void whereCookiesGo();
    void laterAnswers_data();
    void laterAnswers();
    void cookiesAgeWithTheClock();
    void expiresDates_data();
    void expiresDates();
    void aFullSiteDropsItsLeastRecentlyUsed();
    void expiredCookiesGoBeforeLiveOnes();
    void hostsOfOneSiteShareTheirBound();
    void anIpAddressIsASiteOfItsOwn();
    void theWholeStoreHasABound();
    void thousandsInOneAnswerKeepTheLastFifty();
    void cookieLength_data();
    void cookieLength();
};

// One answer from setUrl sets the cookies; each address asked for afterwards
// must get exactly its header.
void TestCookieStore::whereCookiesGo_data()
{
    // setCookies are the Set-Cookie values of one answer from setUrl; asks and headers are
    // parallel lists, with headers[i] being the exact Cookie header expected for asks[i], where
    // empty means no header.
    QTest::addColumn<QString>("setUrl");
    QTest::addColumn<QByteArrayList>("setCookies");
    QTest::addColumn<QStringList>("asks");
    QTest::addColumn<QByteArrayList>("headers");

    QTest::newRow("without Domain: that host only, whatever the port")
        << "http://www.example.com/" << QByteArrayList { "a=1" }
        << QStringList { "http://www.example.com:8080/", "http://sub.www.example.com/",
               "http://example.com/" }
        << QByteArrayList { "a=1", "", "" };
    QTest::newRow("Domain: the domain and every host under it")
        << "http://www.example.com/" << QByteArrayList { "a=1; Domain=example.com" }
        << QStringList { "http://example.com/", "http://deep.sub.example.com/", "http://notexample.com/" }
        << QByteArrayList { "a=1", "a=1", "" };
    QTest::newRow("Domain: leading dot and case do not count")
        << "http://www.example.com/" << QByteArrayList { "a=1; Domain=.Example.COM" }
        << QStringList { "http://other.example.com/" } << QByteArrayList { "a=1" };
    QTest::newRow("Domain equal to the host reaches its subdomains")
        << "http://example.com/" << QByteArrayList { "a=1; Domain=example.com" }
        << QStringList { "http://www.example.com/" } << QByteArrayList { "a=1" };
    QTest::newRow("Domain the host is not in is refused")
        << "http://www.example.com/" << QByteArrayList { "a=1; Domain=other.com", "b=2" }
        << QStringList { "http://other.com/", "http://www.example.com/" } << QByteArrayList { "", "b=2" };
    QTest::newRow("Domain below the host is refused")
        << "http://example.com/" << QByteArrayList { "a=1; Domain=www.example.com" }
        << QStringList { "http://www.example.com/", "http://example.com/" } << QByteArrayList { "", "" };
    QTest::newRow("Domain that only ends the host's text is refused")
        << "http://www.badexample.com/" << QByteArrayList { "a=1; Domain=example.com" }
        << QStringList { "http://example.com/", "http://www.badexample.com/" } << QByteArrayList { "", "" };
    QTest::newRow("Domain of a top-level domain is refused")
        << "http://www.example.com/" << QByteArrayList { "a=1; Domain=com" }
        << QStringList { "http://other.com/", "http://www.example.com/" } << QByteArrayList { "", "" };
    QTest::newRow("Domain of a two-label public suffix is refused")
        << "http://www.example.co.uk/" << QByteArrayList { "a=1; Domain=co.uk" }
        << QStringList { "http://other.co.uk/", "http://www.example.co.uk/" } << QByteArrayList { "", "" };
    QTest::newRow("Domain of a hosting provider's public suffix is refused")
        << "http://alice.github.io/" << QByteArrayList { "a=1; Domain=github.io" }
        << QStringList { "http://bob.github.io/", "http://alice.github.io/" } << QByteArrayList { "", "" };
    // When the host itself is the public suffix, the cookie is kept as a host-only cookie:
    // github.io gets it back, but bob.github.io, under the same suffix, does not.
    QTest::newRow("Domain of a public suffix that is the host stays with the host")
        << "http://github.io/" << QByteArrayList { "a=1; Domain=github.io" }
        << QStringList { "http://github.io/", "http://bob.github.io/" } << QByteArrayList { "a=1", "" };
    // "corp" is not on the public suffix list, so a Domain of it is accepted and shared by every
    // host under it.
    QTest::newRow("a top-level domain the list does not know may be shared")
        << "http://wiki.corp/" << QByteArrayList { "a=1; Domain=corp" } << QStringList { "http://mail.corp/" }
        << QByteArrayList { "a=1" };
    QTest::newRow("IPv4 host: that address only; a Domain that ends it is refused")
        << "http://10.0.0.1:8080/" << QByteArrayList { "a=1", "b=2; Domain=0.0.1" }
        << QStringList { "http://10.0.0.1/", "http://10.0.0.2/" } << QByteArrayList { "a=1", "" };
    QTest::newRow("IPv6 host: that address only")
        << "http://[::1]:8080/" << QByteArrayList { "a=1" }
        << QStringList { "http://[::1]/", "http://[::2]/" } << QByteArrayList { "a=1", "" };
    // The default path is the page's path up to its last slash, here "/dir". It matches "/dir"
    // itself and anything below "/dir/", but "/dirt" fails because matching is by whole segments.
    QTest::newRow("without Path: the folder of the page and below")
        << "http://h.example/dir/page.php" << QByteArrayList { "a=1" }
        << QStringList { "http://h.example/dir", "http://h.example/dir/x/y", "http://h.example/dirt",
               "http://h.example/" }
        << QByteArrayList { "a=1", "a=1", "", "" };
    QTest::newRow("without Path from a page at the top: everywhere")
        << "http://h.example/page.php" << QByteArrayList { "a=1" }
        << QStringList { "http://h.example/any/where" } << QByteArrayList { "a=1" };
    QTest::newRow("without Path from a bare host: everywhere")
        << "http://h.example" << QByteArrayList { "a=1" } << QStringList { "http://h.example/x" }
        << QByteArrayList { "a=1" };
    QTest::newRow("Path: itself and below, by whole segments")
        << "http://h.example/" << QByteArrayList { "a=1; Path=/docs" }
        << QStringList { "http://h.example/docs", "http://h.example/docs/x?q=1", "http://h.example/docsx",
               "http://h.example/doc" }
        << QByteArrayList { "a=1", "a=1", "", "" };
    QTest::newRow("Path ending in a slash: below only")
        << "http://h.example/" << QByteArrayList { "a=1; Path=/docs/" }
        << QStringList { "http://h.example/docs/x", "http://h.example/docs" } << QByteArrayList { "a=1", "" };
    // "docs" does not start with a slash, so the cookie takes the default path "/dir" from
    // "/dir/page", and "/docs" does not match it.
    QTest::newRow("Path not starting with a slash: the default path")
        << "http://h.example/dir/page" << QByteArrayList { "a=1; Path=docs" }
        << QStringList { "http://h.example/dir/x", "http://h.example/docs" } << QByteArrayList { "a=1", "" };
    QTest::newRow("Secure: over https only")
        << "https://h.example/" << QByteArrayList { "a=1; SECURE", "b=2" }
        << QStringList { "https://h.example/", "http://h.example/" } << QByteArrayList { "a=1; b=2", "b=2" };
    QTest::newRow("attribute names in any case")
        << "http://www.example.com/" << QByteArrayList { "a=1; dOmAiN=example.com; pAtH=/p" }
        << QStringList { "http://sub.example.com/p/q" } << QByteArrayList { "a=1" };
    // b keeps its quotes as part of its value. Its quoted Path does not start with a slash, so b
    // gets the default path "/dir", which is why "/" receives neither cookie.
    QTest::newRow("unknown attributes and Set-Cookie2's are ignored")
        << "http://h.example/dir/page"
        << QByteArrayList { "a=1; HttpOnly; SameSite=Lax; Comment=hi; Discard",
               R"(b="x y"; Version="1"; Path="/"; Port="80")" }
        << QStringList { "http://h.example/dir/other", "http://h.example/" }
        << QByteArrayList { R"(a=1; b="x y")", "" };
    // For "/a/b/c", deep and deep2 share the longest path "/a/b" and appear in the order they were
    // set, ahead of mid at "/a" and root at "/". At "/a" the "/a/b" cookies do not match at all.
    QTest::newRow("longer paths first, then the earlier set")
        << "http://h.example/a/b/c"
        << QByteArrayList { "root=1; Path=/", "deep=2; Path=/a/b", "mid=3; Path=/a", "deep2=4; Path=/a/b" }
        << QStringList { "http://h.example/a/b/c", "http://h.example/a" }
        << QByteArrayList { "deep=2; deep2=4; mid=3; root=1", "mid=3; root=1" };
    // Refused values: one without '=', an empty name, a name that is empty once trimmed, one
    // starting with ';', and an empty line. "also" is kept with its unreadable attributes dropped;
    // an empty value is allowed; "eq=a=b" splits at the first '=' only.
    QTest::newRow("malformed values are skipped, the others kept")
        << "http://h.example/"
        << QByteArrayList { "noequals", "=novalue", " = blank", "; Path=/", "", "good=1",
               "also=2; Max-Age=12x; Expires=someday; Domain=", "empty=", "eq=a=b" }
        << QStringList { "http://h.example/" } << QByteArrayList { "good=1; also=2; empty=; eq=a=b" };
    // The Secure attribute still counts after trimming, so plain http to "/p" gets nothing.
    QTest::newRow("blanks around names, values and attributes are trimmed")
        << "http://h.example/" << QByteArrayList { " \tname = v a l ;  Path = /p  ; Secure " }
        << QStringList { "https://h.example/p", "http://h.example/p" } << QByteArrayList { "name=v a l", "" };
}

void TestCookieStore::whereCookiesGo()
{
    QFETCH(QString, setUrl);
    QFETCH(QByteArrayList, setCookies);
    QFETCH(QStringList, asks);
    QFETCH(QByteArrayList, headers);
    // A row whose lists differ in length fails here instead of indexing past the end of headers
    // below.
    QCOMPARE(asks.size(), headers.size());

    // The store asks this callback for the time; a constant callback means nothing in the row can
    // expire while it runs.
    HttpCookieStore store([] { return kNow; });
    store.storeFrom(QUrl(setUrl), setCookies);

    for (qsizetype i = 0; i < asks.size(); ++i) {
        const QByteArray actual = store.headerFor(QUrl(asks[i]));
        QVERIFY2(actual == headers[i], mismatch(asks[i], actual, headers[i]).constData());
    }
}

// Two answers from the same address; the second changes what the first set.
void TestCookieStore::laterAnswers_data()
{
    QTest::addColumn<QByteArrayList>("first");
    QTest::addColumn<QByteArrayList>("later");
    QTest::addColumn<QByteArray>("header");

    // a keeps its place ahead of b after the replacement, so the header order follows when a was
    // first set, not when it was last set.
    QTest::newRow("same name, domain and path: the value is replaced in its place")
        << QByteArrayList { "a=1", "b=2" } << QByteArrayList { "a=3" } << QByteArray("a=3; b=2");
    // The first a gets the default path "/shop" from "/shop/cart"; the later one is on "/", so
    // both are sent, the longer path first.
    QTest::newRow("another path is another cookie")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=2; Path=/" } << QByteArray("a=1; a=2");
    QTest::newRow("Max-Age=0 deletes")
        << QByteArrayList { "a=1", "b=2" } << QByteArrayList { "a=x; Max-Age=0" } << QByteArray("b=2");
    QTest::newRow("a negative Max-Age deletes")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=1; Max-Age=-5" } << QByteArray();
    QTest::newRow("an Expires one second past deletes")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=1; Expires=Sat, 01 Jun 2030 11:59:59 GMT" }
        << QByteArray();
    QTest::newRow("an Expires one second ahead keeps")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=2; Expires=Sat, 01 Jun 2030 12:00:01 GMT" }
        << QByteArray("a=2");
    // The deleting cookie is on "/other" while the stored one has the default path "/shop", so
    // they are different cookies and nothing is deleted.
    QTest::newRow("deleting needs the same path")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=1; Path=/other; Max-Age=0" } << QByteArray("a=1");
    // Max-Age takes priority over Expires in either order within the attribute list, as this row
    // and the next one show together.
    QTest::newRow("Max-Age wins over a past Expires before it")
        << QByteArrayList { "a=1" }
        << QByteArrayList { "a=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60" } << QByteArray("a=2");
    QTest::newRow("Max-Age wins over a past Expires after it")
        << QByteArrayList { "a=1" }
        << QByteArrayList { "a=2; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT" } << QByteArray("a=2");
    QTest::newRow("Max-Age=0 wins over a future Expires")
        << QByteArrayList { "a=1" }
        << QByteArrayList { "a=2; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0" } << QByteArray();
    QTest::newRow("an unreadable Max-Age or Expires is no deletion")
        << QByteArrayList { "a=1" } << QByteArrayList { "a=2; Max-Age=zero; Expires=yesterday" }
        << QByteArray("a=2");
}

void TestCookieStore::laterAnswers()
{
    QFETCH(QByteArrayList, first);
    QFETCH(QByteArrayList, later);
    QFETCH(QByteArray, header);
    // Every row uses this address, so cookies without a Path get the default path "/shop".
    const QUrl url("http://shop.example/shop/cart");

    HttpCookieStore store([] { return kNow; });
    store.storeFrom(url, first);
    store.storeFrom(url, later);

    QCOMPARE(store.headerFor(url), header);
}

void TestCookieStore::cookiesAgeWithTheClock()
{
    // Captured by reference, so each later assignment to now moves the store's clock without
    // re-creating the store.
    QDateTime now = kNow;
    HttpCookieStore store([&now] { return now; });
    const QUrl url("http://h.example/");
    // The Expires value is in the RFC 850 form with a two-digit year, read as 2030, so twoMinutes
    // expires at 12:02:00, 120 s after kNow; session has no expiry attribute.
    store.storeFrom(url,
        { "minute=1; Max-Age=60", "twoMinutes=2; Expires=Saturday, 01-Jun-30 12:02:00 GMT", "session=3" });

    now = kNow.addSecs(59);
    QCOMPARE(store.headerFor(url), QByteArray("minute=1; twoMinutes=2; session=3"));
    // At exactly 60 s the minute cookie is gone: a cookie counts as expired from its expiry moment
    // on, not only after it.
    now = kNow.addSecs(60);
    QCOMPARE(store.headerFor(url), QByteArray("twoMinutes=2; session=3"));
    now = kNow.addSecs(120);
    QCOMPARE(store.headerFor(url), QByteArray("session=3"));
    // A cookie without Max-Age or Expires has no expiry at all, so a century later it is still
    // sent.
    now = kNow.addYears(100);
    QCOMPARE(store.headerFor(url), QByteArray("session=3"));
}

// Each date must mean exactly its moment: the cookie is there a second
// before it and gone from it on. An unreadable date leaves the attribute out,
// so the cookie stays.
void TestCookieStore::expiresDates_data()
{
    QTest::addColumn<QByteArray>("expires");
    QTest::addColumn<QDateTime>("moment");

    // The same moment written in each accepted format; the two-digit-year rows below shift it by
    // whole years.
    const QDateTime nov6(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    QTest::newRow("RFC 1123") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << nov6;
    QTest::newRow("RFC 850, two-digit year") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << nov6;
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << nov6;
    QTest::newRow("month in full, lower case, one-digit fields")
        << QByteArray("6 november 1994 8:49:37") << nov6;
    // Two-digit years 0–69 read as 20xx and 70–99 as 19xx; 1994 plus 75 years is 2069, and 1994
    // minus 24 years is 1970.
    QTest::newRow("year 69 is 2069") << QByteArray("06 Nov 69 08:49:37 GMT") << nov6.addYears(75);
    QTest::newRow("year 70 is 1970") << QByteArray("06 Nov 70 08:49:37 GMT") << nov6.addYears(-24);
    QTest::newRow("unreadable: words") << QByteArray("tomorrow") << QDateTime();
    QTest::newRow("unreadable: no time") << QByteArray("Sun, 06 Nov 1994") << QDateTime();
    QTest::newRow("unreadable: 30 February") << QByteArray("Sat, 30 Feb 2030 08:49:37 GMT") << QDateTime();
    QTest::newRow("unreadable: hour 24") << QByteArray("Sun, 06 Nov 1994 24:00:00 GMT") << QDateTime();
    QTest::newRow("unreadable: before 1601") << QByteArray("06 Nov 1600 08:49:37") << QDateTime();
}

void TestCookieStore::expiresDates()
{
    QFETCH(QByteArray, expires);
    QFETCH(QDateTime, moment);
    const QUrl url("http://h.example/");
    const QByteArrayList setCookie { "a=1; Expires=" + expires };

    // An unreadable date has no moment, so the check runs around kNow instead, and the cookie must
    // be there at both times.
    const QDateTime reference = moment.isValid() ? moment : kNow;
    // One second before the moment, a cookie with that Expires must still be stored and sent.
    QDateTime now = reference.addSecs(-1);
    HttpCookieStore before([&now] { return now; });
    before.storeFrom(url, setCookie);
    QCOMPARE(before.headerFor(url), QByteArray("a=1"));

    now = reference;
    // A fresh store, so the result at the moment itself does not depend on what the first store
    // kept.
    HttpCookieStore from([&now] { return now; });
    from.storeFrom(url, setCookie);
    QCOMPARE(from.headerFor(url), moment.isValid() ? QByteArray() : QByteArray("a=1"));
}

// Sending a cookie is a use: the oldest cookie that was just sent stays and
// the least recently used one goes.
void TestCookieStore::aFullSiteDropsItsLeastRecentlyUsed()
{
    HttpCookieStore store([] { return kNow; });
    const QString host = QStringLiteral("http://www.example.com");
    // Fifty cookies, each on its own path, fill this site's bound, and sending c0 just after marks
    // it as the most recently used.
    store.storeFrom(QUrl(host + "/"), cookiesOnTheirOwnPaths(0, 50));
    QCOMPARE(store.headerFor(QUrl(host + "/p0")), QByteArray("c0=v"));

    // The 51st cookie exceeds the bound, so one must go: c1, now the least recently used, rather
    // than c0, the oldest set.
    store.storeFrom(QUrl(host + "/"), cookiesOnTheirOwnPaths(50, 1));

    QCOMPARE(store.headerFor(QUrl(host + "/p1")), QByteArray());
    QCOMPARE(store.headerFor(QUrl(host + "/p0")), QByteArray("c0=v"));
    QCOMPARE(store.headerFor(QUrl(host + "/p2")), QByteArray("c2=v"));
    QCOMPARE(store.headerFor(QUrl(host + "/p50")), QByteArray("c50=v"));
}

void TestCookieStore::expiredCookiesGoBeforeLiveOnes()
{
    QDateTime now = kNow;
    HttpCookieStore store([&now] { return now; });
    const QString host = QStringLiteral("http://www.example.com");
    QByteArrayList values = cookiesOnTheirOwnPaths(0, 50);
    // Only c7 has an expiry, 10 s after kNow; at 20 s it is expired but still held when the 51st
    // cookie arrives.
    values[7] += "; Max-Age=10";
    store.storeFrom(QUrl(host + "/"), values);
    now = kNow.addSecs(20);

    // The store is full again, and the expired c7 is dropped instead of c0, the least recently
    // used live cookie.
    store.storeFrom(QUrl(host + "/"), cookiesOnTheirOwnPaths(50, 1));

    QCOMPARE(store.headerFor(QUrl(host + "/p0")), QByteArray("c0=v"));
    QCOMPARE(store.headerFor(QUrl(host + "/p50")), QByteArray("c50=v"));
    // Each path /p0 to /p50 gets exactly its own cookie, except /p7, whose cookie is the one
    // dropped.
    for (int i = 0; i <= 50; ++i)
        QCOMPARE(cookiesSentTo(store, host + "/p" + QString::number(i)), i == 7 ? 0 : 1);
}

// A server with a host name for each cookie gets no more room than one with
// a single host.
void TestCookieStore::hostsOfOneSiteShareTheirBound()
{
    HttpCookieStore store([] { return kNow; });
    QByteArrayList values;
    for (int i = 0; i < 50; ++i)
        values += "c" + QByteArray::number(i) + "=v";
    // a.example.co.uk and b.example.co.uk share the site example.co.uk because co.uk is a public
    // suffix, so z=1 makes 51 cookies for one site and c0, the least recently used, is dropped.
    store.storeFrom(QUrl("http://a.example.co.uk/"), values);
    store.storeFrom(QUrl("http://b.example.co.uk/"), { "z=1" });
    // other.co.uk is a site of its own, so its cookie removes nothing from example.co.uk.
    store.storeFrom(QUrl("http://other.co.uk/"), { "y=1" });

    QCOMPARE(cookiesSentTo(store, "http://a.example.co.uk/"), 49);
    QVERIFY(!store.headerFor(QUrl("http://a.example.co.uk/")).contains("c0=v"));
    QCOMPARE(store.headerFor(QUrl("http://b.example.co.uk/")), QByteArray("z=1"));
    QCOMPARE(store.headerFor(QUrl("http://other.co.uk/")), QByteArray("y=1"));
}

// The suffix list would read both as names under "1", one site "0.1".
void TestCookieStore::anIpAddressIsASiteOfItsOwn()
{
    HttpCookieStore store([] { return kNow; });
    QByteArrayList values;
    for (int i = 0; i < 50; ++i)
        values += "c" + QByteArray::number(i) + "=v";
    store.storeFrom(QUrl("http://127.0.0.1/"), values);
    store.storeFrom(QUrl("http://10.0.0.1/"), { "z=1" });

    QCOMPARE(cookiesSentTo(store, "http://127.0.0.1/"), 50);
    QCOMPARE(store.headerFor(QUrl("http://10.0.0.1/")), QByteArray("z=1"));
}

void TestCookieStore::theWholeStoreHasABound()
{
    HttpCookieStore store([] { return kNow; });
    QByteArrayList values;
    for (int i = 0; i < 50; ++i)
        values += "c" + QByteArray::number(i) + "=v";
    // Sites 0 to 60 are 61 sites of 50 cookies each, 3050 in all; the store keeps 3000, so site0,
    // the least recently used, loses all of its cookies.
    for (int site = 0; site <= 60; ++site)
        store.storeFrom(QUrl(QStringLiteral("http://site%1.com/").arg(site)), values);

    QCOMPARE(cookiesSentTo(store, "http://site0.com/"), 0);
    qsizetype total = 0;
    for (int site = 1; site <= 60; ++site)
        total += cookiesSentTo(store, QStringLiteral("http://site%1.com/").arg(site));
    // 60 full sites of 50 cookies each make the 3000 the store holds at most.
    QCOMPARE(total, 3000);
}

void TestCookieStore::thousandsInOneAnswerKeepTheLastFifty()
{
    HttpCookieStore store([] { return kNow; });
    QByteArrayList values;
    QByteArrayList lastFifty;
    // 5000 cookies under one site in one answer: each new one over the bound of 50 pushes out the
    // oldest, so only c4950 to c4999 remain, in the order they were set.
    for (int i = 0; i < 5000; ++i) {
        values += "c" + QByteArray::number(i) + "=v";
        if (i >= 4950)
            lastFifty += values.last();
    }
    store.storeFrom(QUrl("http://flood.example/"), values);

    QCOMPARE(store.headerFor(QUrl("http://flood.example/")), lastFifty.join("; "));
}

// The length counts the whole Set-Cookie value, attributes included. A
// cookie too long is ignored whole, and the one it would replace stays.
void TestCookieStore::cookieLength_data()
{
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<QByteArray>("header");

    // These attributes are 21 bytes, so the value below has 4096 − 2 − 21 = 4073 'x's and the
    // whole line is exactly 4096 bytes.
    const QByteArray attributes = "; Path=/; Max-Age=600";
    const QByteArray at4096 = "a=" + QByteArray(4096 - 2 - attributes.size(), 'x') + attributes;
    // The header holds only name=value; the attributes are counted toward the length but are not
    // sent.
    QTest::newRow("4096 bytes are kept") << at4096 << "a=" + QByteArray(4096 - 2 - attributes.size(), 'x');
    // Inserting one more 'x' after "a=" makes 4097 bytes, so the cookie is refused and the a=1 set
    // before stays.
    QTest::newRow("4097 bytes are ignored") << QByteArray(at4096).insert(2, 'x') << QByteArray("a=1");
}

void TestCookieStore::cookieLength()
{
    QFETCH(QByteArray, setCookie);
    QFETCH(QByteArray, header);
    const QUrl url("http://h.example/");
    HttpCookieStore store([] { return kNow; });
    // a=1 on Path=/ has the same name, domain and path as the long cookie, so the long one would
    // replace it if accepted.
    store.storeFrom(url, { "a=1; Path=/" });

    store.storeFrom(url, { setCookie });

    QCOMPARE(store.headerFor(url), header);
}

// Runs the tests without a GUI application object, since the store needs no display.
QTEST_GUILESS_MAIN(TestCookieStore)
#include "tst_cookiestore.moc"
