// The log lines a failure leaves: the real feed reader and service client
// against real servers, proxies and certificates on 127.0.0.1, each failure
// read back from the log with its reason, no credentials and a bounded length.

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"
#include "main/engine/serviceclient.h"
#include "tests/support/loopbackproxy.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/refusingport.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testcertificates.h"

#include "common/base/diagnostics.h"
#include "net/addressresolution.h"
#include "net/httpclient.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct LoggedLine {
    QByteArray category;
    QtMsgType type;
    QString text;
};

// Every message written while the object lives, kept instead of printed; the
// handler before it is back afterwards. Category rules given are in force
// for the same time.
class LogCapture {
public:
    explicit LogCapture(const QString &rules = {})
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::keep);
        if (!rules.isEmpty())
            QLoggingCategory::setFilterRules(rules);
    }
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules({});
        qInstallMessageHandler(m_previous);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList of(const char *category, QtMsgType type) const
    {
        QMutexLocker lock(&mutex());
        QStringList found;
        for (const LoggedLine &line : lines()) {
            if (line.category == category && line.type == type)
                found += line.text;
        }
        return found;
    }
    QStringList all() const
    {
        QMutexLocker lock(&mutex());
        QStringList found;
        for (const LoggedLine &line : lines())
            found += line.text;
        return found;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QMutexLocker lock(&mutex());
        lines().append({ QByteArray(context.category), type, text });
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<LoggedLine> &lines()
    {
        static QList<LoggedLine> kept;
        return kept;
    }

    QtMessageHandler m_previous = nullptr;
};

// Short limits, so that the time-out case ends in a second.
HttpLimits shortLimits()
{
    HttpLimits limits;
    limits.connectTimeout = 5s;
    limits.idleTimeout = 400ms;
    return limits;
}

// The server's address with user info put in front of its host.
QString withUserInfo(const QString &address, const QString &userInfo)
{
    const qsizetype host = address.indexOf(QStringLiteral("://")) + 3;
    return address.left(host) + userInfo + '@' + address.mid(host);
}

// A line a journal can keep: no line break and cut where a long value would
// run on.
void verifyBounded(const QString &line)
{
    QVERIFY2(line.size() <= maxLogLineLength + 3, qPrintable(QString::number(line.size())));
    QVERIFY(!line.contains(u'\n'));
    QVERIFY(!line.contains(u'\r'));
}

const QByteArray rssHead = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n<channel>\n";

} // namespace

class TestFailureLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failedFeedLogsOneBoundedLineWithItsReason_data();
    void failedFeedLogsOneBoundedLineWithItsReason();
    void feedThatFailsEveryTimeLogsOneLinePerFailure();
    void failedServiceRequestLogsItsReasonButNoAccount_data();
    void failedServiceRequestLogsItsReasonButNoAccount();
    void memoryDecisionsAreDebugLinesOnlyWhenAsked_data();
    void memoryDecisionsAreDebugLinesOnlyWhenAsked();
    void credentialsLeaveEveryAddressInALine_data();
    void credentialsLeaveEveryAddressInALine();
    void linksAndLogLinesLoseTheSameCredentials_data();
    void linksAndLogLinesLoseTheSameCredentials();
};

void TestFailureLog::failedFeedLogsOneBoundedLineWithItsReason_data()
{
    QTest::addColumn<QString>("kind");
    // What the one warning line must hold; "{feed}" is the feed's address as
    // the line shows it (without user info), "{port}" the server's port.
    QTest::addColumn<QStringList>("expected");
    // What must never appear.
    QTest::addColumn<QStringList>("forbidden");

    QTest::newRow("404 names the status and the address")
        << "404" << QStringList { "feed {feed} not fetched: status 404 from {feed}" } << QStringList();
    QTest::newRow("a certificate nobody vouches for names the TLS verdict")
        << "bad certificate"
        << QStringList { "feed {feed} not fetched: ", "TLS handshake failed", "self-signed certificate" }
        << QStringList();
    QTest::newRow("a proxy's refusal names the proxy, without its password, and the status")
        << "refused proxy"
        << QStringList { "feed https://feeds.example/feed.xml not fetched: ",
               "refused the tunnel to feeds.example:443 with status 403" }
        << QStringList { "proxysecret", "proxyuser" };
    QTest::newRow("a silent server is a time-out")
        << "time-out" << QStringList { "feed {feed} not fetched: ", "timed out" } << QStringList();
    QTest::newRow("an unreachable server: the connection refused")
        << "refused connection" << QStringList { "feed {feed} not fetched: ", "refused" } << QStringList();
    QTest::newRow("an XML error names line and column")
        << "XML parse error"
        << QStringList { "feed {feed} not read: XML at line 6, column 22: mismatched tag" } << QStringList();
    QTest::newRow("an XML error after blank lines counts them: the line is the served body's")
        << "XML parse error after blank lines"
        << QStringList { "feed {feed} not read: XML at line 8, column 22: mismatched tag" } << QStringList();
    QTest::newRow("a JSON error names line and column")
        << "JSON parse error" << QStringList { "feed {feed} not read: JSON at line 3, column 12: " }
        << QStringList();
    QTest::newRow("a JSON error on its first line after blanks: line and column in the served body")
        << "JSON parse error after blanks"
        << QStringList { "feed {feed} not read: JSON at line 3, column 15: " } << QStringList();
    QTest::newRow("an entry without a link is said so")
        << "no link" << QStringList { "feed {feed} not read: the newest entry has no link" } << QStringList();
    QTest::newRow("a password in the feed's address is never written")
        << "password in the address" << QStringList { "feed {feed} not fetched: status 404 from {feed}" }
        << QStringList { "s3cret", "reader" };
    QTest::newRow("a password in a redirection's target is never written")
        << "password in a redirection"
        << QStringList { "not fetched: status 404 from http://127.0.0.1:{port}/elsewhere.xml" }
        << QStringList { "hunter2", "mallory" };
    QTest::newRow("a 1 MB header: one short line")
        << "1 MB header" << QStringList { "feed {feed} not fetched: " } << QStringList { "xxxxxxxxxx" };
    QTest::newRow("a long header value in the reason is cut")
        << "long header value in the reason"
        << QStringList { "feed {feed} not fetched: unknown content coding \"yyyy" } << QStringList();
}

void TestFailureLog::failedFeedLogsOneBoundedLineWithItsReason()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, forbidden);

    TrustedTestAuthority trust;
    std::unique_ptr<LoopbackServer> server;
    LoopbackProxy proxy;
    RefusingPort refusing;
    std::optional<ScopedEnv> proxyVariable;
    ScopedEnv noProxy("no_proxy", std::nullopt);
    QString feed;

    const QByteArray items = "<item>\n<title>one</title>\n<link>http://example.org/1</link>\n</item>\n";
    if (kind == "bad certificate") {
        server = tlsPeer(trust.certificates(), u"selfSigned");
    } else {
        server = std::make_unique<LoopbackServer>();
    }
    feed = server->url(QStringLiteral("/feed.xml"));

    if (kind == "refused proxy") {
        LoopbackProxy::Behaviour refusal;
        refusal.refuseStatus = 403;
        proxy.setBehaviour(refusal);
        proxyVariable.emplace("https_proxy", proxy.address("http", "proxyuser:proxysecret"));
        feed = QStringLiteral("https://feeds.example/feed.xml");
    } else if (kind == "time-out") {
        server->setGreeting(Reply::neverAnswer());
    } else if (kind == "refused connection") {
        feed = refusing.url(QStringLiteral("/feed.xml"));
    } else if (kind == "XML parse error") {
        server->setRoutes({ { "/feed.xml",
            Reply::ok(rssHead + "<item>\n<title>one</title>\n<link>http://e.org/</title>\n") } });
    } else if (kind == "XML parse error after blank lines") {
        // Blog plugins that print lines before the feed; the parser is given
        // the document from its declaration on.
        server->setRoutes({ { "/feed.xml",
            Reply::ok(
                "\r\n\r\n" + rssHead + "<item>\n<title>one</title>\n<link>http://e.org/</title>\n") } });
    } else if (kind == "JSON parse error after blanks") {
        server->setRoutes({ { "/feed.xml", Reply::ok("\n\n   {\"items\": ]}", "application/feed+json") } });
    } else if (kind == "JSON parse error") {
        server->setRoutes({ { "/feed.xml",
            Reply::ok("{\"version\": \"https://jsonfeed.org/version/1.1\",\n\"items\": [\n  {\"url\": },\n]}",
                "application/feed+json") } });
    } else if (kind == "no link") {
        server->setRoutes(
            { { "/feed.xml", Reply::ok(rssHead + "<item><title>one</title></item></channel></rss>") } });
    } else if (kind == "password in a redirection") {
        server->setRoutes({ { "/feed.xml",
            Reply::redirect(withUserInfo(server->url("/elsewhere.xml"), "mallory:hunter2").toUtf8()) } });
    } else if (kind == "1 MB header") {
        server->setRoutes({ { "/feed.xml",
            Reply::response(200, rssHead, { { "X-Padding", QByteArray(1 << 20, 'x') } }) } });
    } else if (kind == "long header value in the reason") {
        server->setRoutes({ { "/feed.xml",
            Reply::response(200, rssHead + items, { { "Content-Encoding", QByteArray(60'000, 'y') } }) } });
    }
    // The line shows the address without its user info.
    const QString shownFeed = feed;
    if (kind == "password in the address")
        feed = withUserInfo(feed, QStringLiteral("reader:s3cret"));

    HttpClient client;
    client.setLimits(shortLimits());
    FeedReader reader(client);
    LogCapture log;
    const FeedReadResult result = reader.ReadLatestArticle(feed);
    QVERIFY(!std::holds_alternative<LatestArticle>(result));

    const QStringList warnings = log.of("corvane.feeds", QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    const QString line = warnings.first();
    for (QString text : expected) {
        text.replace(QStringLiteral("{feed}"), shownFeed)
            .replace(QStringLiteral("{port}"), QString::number(server->port()));
        QVERIFY2(line.contains(text), qPrintable(line + QStringLiteral("\nlacks: ") + text));
    }
    for (const QString &secret : forbidden) {
        for (const QString &any : log.all())
            QVERIFY2(!any.contains(secret), qPrintable(any));
    }
    verifyBounded(line);
}

void TestFailureLog::feedThatFailsEveryTimeLogsOneLinePerFailure()
{
    LoopbackServer server;
    HttpClient client;
    client.setLimits(shortLimits());
    FeedReader reader(client);
    LogCapture log;
    for (int visit = 0; visit < 5; ++visit)
        QVERIFY(
            std::holds_alternative<FeedDownloadFailed>(reader.ReadLatestArticle(server.url("/gone.xml"))));
    const QStringList warnings = log.of("corvane.feeds", QtWarningMsg);
    QCOMPARE(warnings.size(), 5);
    QCOMPARE(QSet<QString>(warnings.begin(), warnings.end()).size(), 1);
}

void TestFailureLog::failedServiceRequestLogsItsReasonButNoAccount_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "{service}" is the service's address
    QTest::newRow("the service answers 404") << "404"
                                             << "the account check failed: status 404 from {service}";
    QTest::newRow("the service is not there")
        << "unreachable"
        << "the account check failed: cannot connect: Connection refused";
    QTest::newRow("the service says nothing") << "time-out"
                                              << "the account check failed: cannot read the answer: ";
    QTest::newRow("an unreadable account answer names the reader's reason")
        << "unreadable"
        << "the account check got an unreadable answer: ";
    QTest::newRow("an unreadable next blog names the reader's reason")
        << "unreadable next blog"
        << "the next-blog request got an unreadable answer: ";
}

void TestFailureLog::failedServiceRequestLogsItsReasonButNoAccount()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString account = QStringLiteral("account-secret-42");

    LoopbackServer server;
    RefusingPort refusing;
    const QByteArray host = kind == "unreachable" ? refusing.hostAndPort() : server.hostAndPort();
    ScopedEnv serviceHost("CORVANE_SERVICE_HOST", host);
    if (kind == "time-out")
        server.setGreeting(Reply::neverAnswer());
    else if (kind.startsWith("unreadable"))
        server.setRoutes({ { "/corvane/main.php", Reply::ok("<r><ok>unclosed</r>") } });

    HttpClient client;
    client.setLimits(shortLimits());
    ServiceClient service(client);
    LogCapture log;
    if (kind == "unreadable next blog")
        QVERIFY(std::holds_alternative<ServiceReplyUnreadable>(service.GetNextBlog(7, account)));
    else if (kind == "unreadable")
        QVERIFY(std::holds_alternative<ServiceReplyUnreadable>(service.CheckAccount(account)));
    else
        QVERIFY(std::holds_alternative<ServiceUnreachable>(service.CheckAccount(account)));

    const QStringList warnings = log.of("corvane.service", QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    const QString serviceAddress
        = QStringLiteral("http://%1/corvane/main.php").arg(QString::fromLatin1(host));
    const QString wanted = QString(expected).replace(QStringLiteral("{service}"), serviceAddress);
    QVERIFY2(warnings.first().startsWith(wanted), qPrintable(warnings.first()));
    verifyBounded(warnings.first());
    for (const QString &any : log.all())
        QVERIFY2(!any.contains(account), qPrintable(any));
}

void TestFailureLog::memoryDecisionsAreDebugLinesOnlyWhenAsked_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QString>("decision"); // the debug line of the second visit
    const QByteArray feed
        = rssHead + "<item><title>one</title><link>http://e.org/1</link></item></channel></rss>";
    QTest::newRow("a kept feed is asked conditionally") << QList<Reply> {
        Reply::response(200, feed, { { "ETag", "\"v1\"" }, { "Cache-Control", "no-cache" } }),
        Reply::response(304, {}, { { "ETag", "\"v1\"" } })
    } << "feed {feed}: asked conditionally: If-None-Match \"v1\"";
    QTest::newRow("a 304 keeps the article") << QList<Reply> {
        Reply::response(200, feed, { { "ETag", "\"v1\"" }, { "Cache-Control", "no-cache" } }),
        Reply::response(304, {}, { { "ETag", "\"v1\"" } })
    } << "feed {feed}: unchanged (304), the kept article stands";
    QTest::newRow("a fresh feed is not asked")
        << QList<Reply> { Reply::response(200, feed, { { "Cache-Control", "max-age=3600" } }) }
        << "feed {feed}: fresh until ";
    QTest::newRow("a 429 holds the server")
        << QList<Reply> { Reply::response(429, {}, { { "Retry-After", "120" } }) }
        << "feed {feed}: status 429: http://127.0.0.1:{port} and http://127.0.0.1:{port} held for 120 s";
    QTest::newRow("a held server is not asked")
        << QList<Reply> { Reply::response(429, {}, { { "Retry-After", "120" } }) }
        << "feed {feed}: held, not asked: http://127.0.0.1:{port} asked to be left alone";
}

void TestFailureLog::memoryDecisionsAreDebugLinesOnlyWhenAsked()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QString, decision);

    for (const bool asked : { false, true }) {
        LoopbackServer server;
        server.setReplies(replies);
        QTemporaryDir home;
        HttpClient client;
        client.setLimits(shortLimits());
        FeedMemory memory(home.filePath("feeds.json"));
        FeedReader reader(client, memory);
        LogCapture log(asked ? QStringLiteral("corvane.feeds.debug=true") : QString());
        const QString feed = server.url("/feed.xml");
        reader.ReadLatestArticle(feed);
        reader.ReadLatestArticle(feed);

        const QString wanted = QString(decision)
                                   .replace(QStringLiteral("{feed}"), feed)
                                   .replace(QStringLiteral("{port}"), QString::number(server.port()));
        const QStringList debugLines = log.of("corvane.feeds", QtDebugMsg);
        if (!asked) {
            QVERIFY2(debugLines.isEmpty(), qPrintable(debugLines.join('\n')));
            continue;
        }
        const bool found = std::any_of(debugLines.begin(), debugLines.end(),
            [&](const QString &line) { return line.startsWith(wanted); });
        QVERIFY2(found, qPrintable(debugLines.join('\n')));
    }
}

void TestFailureLog::credentialsLeaveEveryAddressInALine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "status 404 from https://me:secret@host.example/feed?x=1"
                                       << "status 404 from https://host.example/feed?x=1";
    QTest::newRow("an @ in the password: the last @ ends the user info")
        << "http://me:p@ss@host.example:8080/"
        << "http://host.example:8080/";
    QTest::newRow("backslashes as browsers read them") << "at http:\\\\me:pw@host/"
                                                       << "at http:\\\\host/";
    QTest::newRow("no slashes as browsers read them") << "\"http:me:pw@host/feed\""
                                                      << "\"http:host/feed\"";
    QTest::newRow("every address in the line") << "socks5h://u:p1@proxy:1080 to https://v:p2@site/"
                                               << "socks5h://proxy:1080 to https://site/";
    QTest::newRow("an @ in the path is no user info") << "http://host.example/@me:feed"
                                                      << "http://host.example/@me:feed";
    QTest::newRow("a password where the line is cut goes before the cut") << QString(480, u'a')
            + " http://u:" + QString(100, u'p') + "@host/" << QString(480, u'a') + " http://host/";
    QTest::newRow("a host and port alone stay") << "proxy http://127.0.0.1:3128 refused"
                                                << "proxy http://127.0.0.1:3128 refused";
}

void TestFailureLog::credentialsLeaveEveryAddressInALine()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(logLine(text), shown);
}

// What the client's reading of an address takes off (for links, targets
// and what the memory keeps) and what a log line leaves out of the same
// address are the same user info.
void TestFailureLog::linksAndLogLinesLoseTheSameCredentials_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("bare");
    QTest::newRow("user and password") << "https://me:secret@host.example/feed"
                                       << "https://host.example/feed";
    QTest::newRow("a bracket in the password") << "http://me:p(1)@host.example/feed"
                                               << "http://host.example/feed";
    QTest::newRow("an apostrophe in the user name") << "http://o'brien:pw@host.example/feed"
                                                    << "http://host.example/feed";
    QTest::newRow("a user name alone") << "http://me@host.example/feed?x=1"
                                       << "http://host.example/feed?x=1";
    QTest::newRow("an @ in the query is no user info") << "http://host.example/feed?by=me@there"
                                                       << "http://host.example/feed?by=me@there";
}

void TestFailureLog::linksAndLogLinesLoseTheSameCredentials()
{
    QFETCH(QString, address);
    QFETCH(QString, bare);
    QCOMPARE(addressWithoutUserInfo(address), std::optional(bare));
    QCOMPARE(
        logLine(QStringLiteral("feed %1 failed").arg(address)), QStringLiteral("feed %1 failed").arg(bare));
}

QTEST_GUILESS_MAIN(TestFailureLog)
#include "tst_failurelog.moc"
