// The whole worker loop against servers that misbehave: the service or a
// blog's feed server closes mid-answer, never answers, talks without end or
// trickles, speaks no HTTP, redirects forever, promises a gigabyte, or (for
// an https feed) fails its handshake or its certificate; the user's proxy
// refuses, cannot be reached or stalls. A broken service
// costs its line and a wait before it is asked again, and leaves the cursor
// alone; a broken feed server costs one blog, and the loop goes on with the
// next. Every run is bounded: the client's waits are cut to a second.

#include "tests/support/loopbackproxy.h"
#include "tests/support/refusingport.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testcertificates.h"
#include "tests/support/workerrun.h"

#include <QtTest>

namespace S = StatusText;
using namespace std::chrono_literals;

namespace {

const QByteArray oneGigabyteShortBody
    = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1073741824\r\n"
      "\r\n<result><blog>";

// Two cycles: blog "secure" (57), whose feed is on the https server
// `feedServer`, then "sound" (58), a plain feed on the service's server that
// shows the loop went on.
void serveSecureThenSound(WorkerRun &run, LoopbackServer &feedServer)
{
    feedServer.setRoutes({ { "/feed", Reply::ok(feedWith("secure", "https://blog.example/57/1")) } });
    const QString httpsFeed = QStringLiteral("https://localhost:%1/feed").arg(feedServer.port());
    run.serve(
        { blogAnswer("secure", "57", httpsFeed), blogAnswer("sound", "58", run.service.url("/sound/feed")) },
        { { "/sound/feed", feedWith("t", "http://blog.example/58/1") } });
}

} // namespace

class TestNetworkFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void misbehavingServer_data();
    void aBrokenServiceIsAskedAgainLaterAndKeepsTheCursor_data() { misbehavingServer_data(); }
    void aBrokenServiceIsAskedAgainLaterAndKeepsTheCursor();
    void aBrokenFeedServerSkipsOneBlogAndTheLoopGoesOn_data() { misbehavingServer_data(); }
    void aBrokenFeedServerSkipsOneBlogAndTheLoopGoesOn();
    void anHttpsFeedServer_data();
    void anHttpsFeedServer();
    void aFeedThroughTheUsersProxy_data();
    void aFeedThroughTheUsersProxy();
    void aServiceBehindARefusingProxyIsAskedAgainLater();

private:
    // Made before any client, so that the worker's client trusts it.
    TrustedTestAuthority m_trust;
};

// `selfPath` stands for the path the reply is served on, so that a redirect
// can point back at itself.
void TestNetworkFaults::misbehavingServer_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("redirectsToItself");

    QTest::newRow("closes mid-answer") << Reply::closeMidBody() << false;
    QTest::newRow("accepts and never answers") << Reply::neverAnswer() << false;
    QTest::newRow("endless body") << Reply::endlessBody() << false;
    QTest::newRow("endless header") << Reply::endlessHeader() << false;
    QTest::newRow("malformed status line")
        << Reply::raw("HTTP/1.1 two hundred OK\r\nContent-Length: 4\r\n\r\n<r/>") << false;
    QTest::newRow("no HTTP at all") << Reply::raw("SSH-2.0-OpenSSH_9.2\r\n") << false;
    QTest::newRow("redirect loop") << Reply() << true;
    QTest::newRow("1 GB Content-Length, short body, then close") << Reply::raw(oneGigabyteShortBody) << false;
    QTest::newRow("1 GB Content-Length, short body, then silence")
        << Reply::raw(oneGigabyteShortBody, Reply::Ending::Hold) << false;
    QTest::newRow("trickles a byte at a time, never silent for long") << Reply::trickle(
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n", "<",
        std::chrono::milliseconds(100)) << false;
    QTest::newRow("interim answers without end") << Reply { "HTTP/1.1 100 Continue\r\n\r\n",
        Reply::Ending::Stream, "HTTP/1.1 102 Processing\r\n\r\n", {} }
                                                 << false;
}

void TestNetworkFaults::aBrokenServiceIsAskedAgainLaterAndKeepsTheCursor()
{
    QFETCH(Reply, reply);
    QFETCH(bool, redirectsToItself);

    WorkerRun run(1);
    run.service.setHandler([reply, redirectsToItself](const RecordedRequest &request) {
        return redirectsToItself ? Reply::redirect(request.target) : reply;
    });

    QVERIFY2(run.run(), "the worker was still in its request long after the client's time-out");
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::serviceUnreachable, WorkerRun::retryLineAt(1min), S::exitWorker }));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("10"));
    QVERIFY(!run.working);
    QVERIFY(run.launcher.notes().isEmpty());
    QCOMPARE(QDir(run.dir.filePath("url")).entryList(QDir::Files), QStringList());
}

void TestNetworkFaults::aBrokenFeedServerSkipsOneBlogAndTheLoopGoesOn()
{
    QFETCH(Reply, reply);
    QFETCH(bool, redirectsToItself);

    WorkerRun run(2);
    const QByteArray firstBlog = blogAnswer("broken", "57", run.service.url("/broken/feed"));
    const QByteArray secondBlog = blogAnswer("sound", "58", run.service.url("/sound/feed"));
    const QByteArray soundFeed = feedWith("t", "http://blog.example/58/1");
    auto answers = std::make_shared<QList<QByteArray>>(QList<QByteArray> { firstBlog, secondBlog });
    run.service.setHandler([=](const RecordedRequest &request) {
        if (request.path() == "/corvane/main.php")
            return answers->isEmpty() ? Reply::response(500, "gone") : Reply::ok(answers->takeFirst());
        if (request.path() == "/sound/feed")
            return Reply::ok(soundFeed, "application/rss+xml");
        return redirectsToItself ? Reply::redirect(request.target) : reply;
    });

    QVERIFY2(run.run(), "the worker was still in the feed download long after the client's time-out");
    QCOMPARE(run.host.lines(),
        QStringList(
            { S::enterWorker, S::blogPrefix + "broken", S::readingFeed, S::feedDownloadFailed, S::pausing,
                S::blogPrefix + "sound", S::readingFeed, S::startingNote, S::pausing, S::exitWorker }));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("58"));
    QVERIFY(!run.dir.exists("url/57.txt"));
    QCOMPARE(run.dir.readFile("url/58.txt"), QByteArray("http://blog.example/58/1"));
    QCOMPARE(run.launcher.notes().size(), 1);
    // The second cycle asked from the first blog's id: the cursor moved on.
    QCOMPARE(run.serviceRequests().at(1).body, QByteArray("action=get&position=57&account=abc"));
}

// The first blog's feed is on an https server; the second blog's plain
// feed shows that the loop went on.
void TestNetworkFaults::anHttpsFeedServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("articleRead");

    QTest::newRow("trusted, closes without close_notify after the whole body") << "trusted" << true;
    QTest::newRow("certificate for another name") << "otherName" << false;
    QTest::newRow("expired certificate") << "expired" << false;
    QTest::newRow("self-signed certificate") << "selfSigned" << false;
    QTest::newRow("never completes the handshake") << "silent" << false;
    QTest::newRow("handshake cut off midway") << "cutMidway" << false;
    QTest::newRow("garbage instead of a handshake") << "garbage" << false;
    QTest::newRow("plain HTTP server") << "plain" << false;
}

void TestNetworkFaults::anHttpsFeedServer()
{
    QFETCH(QString, server);
    QFETCH(bool, articleRead);

    const std::unique_ptr<LoopbackServer> feedServer = tlsPeer(m_trust.certificates(), server);
    QVERIFY(feedServer);

    WorkerRun run(2);
    serveSecureThenSound(run, *feedServer);

    QVERIFY2(run.run(), "the worker was still in the feed download long after the client's time-out");
    const QString firstOutcome = articleRead ? S::startingNote : S::feedDownloadFailed;
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::blogPrefix + "secure", S::readingFeed, firstOutcome, S::pausing,
            S::blogPrefix + "sound", S::readingFeed, S::startingNote, S::pausing, S::exitWorker }));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("58"));
    QCOMPARE(run.dir.exists("url/57.txt"), articleRead);
    QCOMPARE(run.launcher.notes().size(), articleRead ? 2 : 1);
}

// The https feed goes through https_proxy; the service, on 127.0.0.1, is
// exempted by no_proxy. A proxy that fails costs the blog like a feed server
// that fails.
void TestNetworkFaults::aFeedThroughTheUsersProxy_data()
{
    QTest::addColumn<QByteArray>("scheme");
    QTest::addColumn<int>("refuseStatus");
    QTest::addColumn<int>("socksReply");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("articleRead");

    QTest::newRow("CONNECT tunnel") << QByteArray("http") << 0 << 0 << false << true << true;
    QTest::newRow("SOCKS 5, the proxy resolving") << QByteArray("socks5h") << 0 << 0 << false << true << true;
    QTest::newRow("407 to CONNECT") << QByteArray("http") << 407 << 0 << false << true << false;
    QTest::newRow("SOCKS 5 refusal") << QByteArray("socks5h") << 0 << 5 << false << true << false;
    QTest::newRow("CONNECT never answered") << QByteArray("http") << 0 << 0 << true << true << false;
    QTest::newRow("proxy not there") << QByteArray("socks5") << 0 << 0 << false << false << false;
}

void TestNetworkFaults::aFeedThroughTheUsersProxy()
{
    QFETCH(QByteArray, scheme);
    QFETCH(int, refuseStatus);
    QFETCH(int, socksReply);
    QFETCH(bool, silent);
    QFETCH(bool, reachable);
    QFETCH(bool, articleRead);

    const std::unique_ptr<LoopbackServer> feedServer = tlsPeer(m_trust.certificates(), u"trusted");
    LoopbackProxy proxy;
    LoopbackProxy::Behaviour behaviour;
    behaviour.refuseStatus = refuseStatus;
    behaviour.socksReply = static_cast<unsigned char>(socksReply);
    behaviour.silent = silent;
    proxy.setBehaviour(behaviour);
    QByteArray proxyAddress = proxy.address(scheme);
    const RefusingPort closed;
    if (!reachable)
        proxyAddress = scheme + "://" + closed.hostAndPort();
    const ScopedEnv httpsProxy("https_proxy", proxyAddress);
    const ScopedEnv exempt("no_proxy", QByteArray("127.0.0.1"));

    WorkerRun run(2);
    serveSecureThenSound(run, *feedServer);

    QVERIFY2(run.run(), "the worker was still in the feed download long after the client's time-out");
    const QString firstOutcome = articleRead ? S::startingNote : S::feedDownloadFailed;
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::blogPrefix + "secure", S::readingFeed, firstOutcome, S::pausing,
            S::blogPrefix + "sound", S::readingFeed, S::startingNote, S::pausing, S::exitWorker }));
    QCOMPARE(proxy.requests().isEmpty(), !reachable || silent);
    QCOMPARE(feedServer->requests().size(), articleRead ? 1 : 0);
}

void TestNetworkFaults::aServiceBehindARefusingProxyIsAskedAgainLater()
{
    LoopbackProxy proxy;
    LoopbackProxy::Behaviour behaviour;
    behaviour.refuseStatus = 502;
    proxy.setBehaviour(behaviour);
    const ScopedEnv httpProxy("http_proxy", proxy.address("http"));
    const ScopedEnv noExemption("no_proxy", std::nullopt);

    WorkerRun run(1);
    run.serve({ blogAnswer("sound", "58", run.service.url("/sound/feed")) });

    QVERIFY2(run.run(), "the worker was still in its request long after the client's time-out");
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::serviceUnreachable, WorkerRun::retryLineAt(1min), S::exitWorker }));
    QCOMPARE(proxy.requests().size(), 1);
    QVERIFY(proxy.requests().at(0).target.startsWith("http://127.0.0.1:"));
    QVERIFY(run.service.requests().isEmpty());
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("10"));
}

QTEST_GUILESS_MAIN(TestNetworkFaults)
#include "tst_networkfaults.moc"
