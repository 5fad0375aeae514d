// The HTTP client against a real server on 127.0.0.1: the bytes it writes,
// how it reads addresses, when it opens and reuses connections,
// redirections, cookies, https and its certificates, answer heads that
// real servers send, and every way an exchange can fail without
// holding the caller.

#include "net/httpclient.h"
#include "net/httprequest.h"
#include "tests/support/boundedcall.h"
#include "tests/support/compressedbody.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/refusingport.h"
#include "tests/support/testcertificates.h"

#include <QtTest>

#include <atomic>
#include <future>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QList<int> connectionsOf(const QList<RecordedRequest> &requests)
{
    QList<int> ids;
    for (const RecordedRequest &request : requests)
        ids += request.connection;
    return ids;
}

Reply withPort(Reply reply, quint16 port)
{
    reply.bytes.replace("{port}", QByteArray::number(port));
    return reply;
}

QByteArray reasonOf(const HttpResult &result)
{
    const auto *failed = std::get_if<HttpFailure>(&result);
    return failed ? failed->reason.toUtf8() : QByteArray("<no failure>");
}

const QByteArray fixedTailHeaders = "Accept: text/html, */*\r\n"
                                    "Accept-Encoding: identity\r\n"
                                    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// Feed downloads name the feed types, take compressed answers and name the
// program, so that firewalls that refuse the service's user agent let them by.
const QByteArray feedTailHeaders
    = "Accept: application/rss+xml, application/atom+xml, application/rdf+xml, application/xml;q=0.9, "
      "text/xml;q=0.9, */*;q=0.8\r\n"
      "Accept-Encoding: gzip, deflate, br\r\n"
      "User-Agent: corvane/1.0 (+" CORVANE_HOMEPAGE ")\r\n";

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void getRequestBytes();
    void addressReading_data();
    void addressReading();
    void locationReading_data();
    void locationReading();
    void composedRequest_data();
    void composedRequest();
    void connectionUse_data();
    void connectionUse();
    void droppedKeptConnectionIsReopened();
    void redirects_data();
    void redirects();
    void redirectLimit_data();
    void redirectLimit();
    void postRedirects_data();
    void postRedirects();
    void cookiesGoBackToTheirHost();
    void failures_data();
    void failures();
    void bodyCap_data();
    void bodyCap();
    void contentCodingLayers_data();
    void contentCodingLayers();
    void abortEndsHangingRequest();
    void deadline_data();
    void deadline();
    void lenientFraming_data();
    void lenientFraming();
    void tls_data();
    void tls();
    void tlsRedirects_data();
    void tlsRedirects();
    void connectionsAreKeptPerScheme();
    void conditionsOnTheWire_data();
    void conditionsOnTheWire();
    void cacheFieldsAsReceived();
    void notModified_data();
    void notModified();
    void permanentAddress_data();
    void permanentAddress();
    void plainRedirectionsToAnotherHostEndTheRun_data();
    void plainRedirectionsToAnotherHostEndTheRun();
    void refusalCarriesStatusAndRetryAfter();

private:
    // Made before any client, so that every client's TLS context trusts it.
    std::unique_ptr<TrustedTestAuthority> m_trust;
};

void TestHttpClient::initTestCase()
{
    m_trust = std::make_unique<TrustedTestAuthority>();
}

void TestHttpClient::getRequestBytes()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::ok("<rss/>"); });
    HttpClient client;

    const HttpResult result = client.get(QUrl(server.url("/blog/feed.xml?cat=1&q=a%20b")));

    QCOMPARE(bodyOf(result), QByteArray("<rss/>"));
    QCOMPARE(server.requests().size(), 1);
    QByteArray expected = "GET /blog/feed.xml?cat=1&q=a%20b HTTP/1.1\r\n"
                          "Connection: keep-alive\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n";
    expected += "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    expected += feedTailHeaders + "\r\n";
    QCOMPARE(server.requests().at(0).raw, expected);
}

// Whatever the service or a Location writes, the request line carries: blanks
// and controls around it gone, what may not stand in an address escaped,
// every escape already there left exactly as written.
void TestHttpClient::addressReading_data()
{
    QTest::addColumn<QString>("address"); // "{host}" stands for 127.0.0.1:<port>
    QTest::addColumn<QByteArray>("target"); // on the request line; empty: no request at all

    QTest::newRow("blanks and controls around it go")
        << " \t\r\n http://{host}/feed.xml \r\n\x01" << QByteArray("/feed.xml");
    QTest::newRow("blank, bar, braces and caret are escaped")
        << "http://{host}/a b|c{d}^e`f" << QByteArray("/a%20b%7Cc%7Bd%7D%5Ee%60f");
    QTest::newRow("escapes stay as written, case and all")
        << "http://{host}/%41%7e/%2f?q=%7E" << QByteArray("/%41%7e/%2f?q=%7E");
    QTest::newRow("a stray percent sign is escaped")
        << "http://{host}/100%/x?p=%zz&r=%4" << QByteArray("/100%25/x?p=%25zz&r=%254");
    QTest::newRow("non-ASCII goes as UTF-8 escapes")
        << QStringLiteral("http://{host}/中文?x=é") << QByteArray("/%E4%B8%AD%E6%96%87?x=%C3%A9");
    QTest::newRow("a tab inside is escaped") << "http://{host}/a\tb" << QByteArray("/a%09b");
    QTest::newRow("the fragment stays home") << "http://{host}/p?q=1#part" << QByteArray("/p?q=1");
    QTest::newRow("dot segments are left alone") << "http://{host}/a/../b" << QByteArray("/a/../b");
    QTest::newRow("scheme in capitals") << "HTTP://{host}/Case" << QByteArray("/Case");
    QTest::newRow("no path asks for /") << "http://{host}" << QByteArray("/");
    QTest::newRow("only blanks") << " \t " << QByteArray();
    QTest::newRow("relative") << "/feed.xml" << QByteArray();
    QTest::newRow("other scheme") << "ftp://{host}/x" << QByteArray();
    QTest::newRow("no host") << "http:///x" << QByteArray();
    QTest::newRow("blank in the host") << "http://127.0.0 .1/x" << QByteArray();
}

void TestHttpClient::addressReading()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, target);

    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::ok("ok", "text/plain"); });
    HttpClient client;
    client.setLimits(patientLimits());
    address.replace("{host}", QString::fromLatin1(server.hostAndPort()));

    const auto result = boundedCall(client, [&] { return client.get(address); });

    QVERIFY2(result, "the call hung");
    if (target.isEmpty()) {
        QVERIFY(std::holds_alternative<HttpFailure>(*result));
        QCOMPARE(server.connectionCount(), 0);
        return;
    }
    QCOMPARE(bodyOf(*result), QByteArray("ok"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).target, target);
    QVERIFY(server.requests().at(0).raw.startsWith("GET " + target + " HTTP/1.1\r\n"));
}

void TestHttpClient::locationReading_data()
{
    QTest::addColumn<QByteArray>("location"); // "{port}" stands for the server's port
    QTest::addColumn<QByteArray>("target"); // of the request that follows /dir/a?x=1

    QTest::newRow("blanks around a relative Location go, escapes stay")
        << QByteArray("  b%41 c\t") << QByteArray("/dir/b%41%20c");
    QTest::newRow("dot segments resolve") << QByteArray("../up/./x/../y?z=%7e") << QByteArray("/up/y?z=%7e");
    QTest::newRow("query only keeps the path") << QByteArray("?q=2") << QByteArray("/dir/a?q=2");
    QTest::newRow("empty reference keeps path and query") << QByteArray("#top") << QByteArray("/dir/a?x=1");
    QTest::newRow("network-path reference")
        << QByteArray("//127.0.0.1:{port}/other|x") << QByteArray("/other%7Cx");
    QTest::newRow("absolute, with a bar")
        << QByteArray("http://127.0.0.1:{port}/abs|x") << QByteArray("/abs%7Cx");
}

void TestHttpClient::locationReading()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, target);

    LoopbackServer server;
    location.replace("{port}", QByteArray::number(server.port()));
    server.setReplies({ Reply::redirect(location), Reply::ok("final", "text/plain") });
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(server.url("/dir/a?x=1")); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), QByteArray("final"));
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(1).target, target);
}

// What the loopback server cannot show: the default port, which never
// appears in the Host header, and the place of the Cookie header.
void TestHttpClient::composedRequest_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("post to port 80 names the host alone, cookie last")
        << int(HttpMethod::Post) << QString("http://www.example.com/corvane/main.php")
        << QByteArray("s=1; t=2")
        << QByteArray("POST /corvane/main.php HTTP/1.0\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 3\r\n"
                      "Host: www.example.com\r\n"
               + fixedTailHeaders + "Cookie: s=1; t=2\r\n\r\na=b");
    QTest::newRow("get of a bare host asks for /")
        << int(HttpMethod::Get) << QString("http://Example.COM:8080") << QByteArray()
        << QByteArray("GET / HTTP/1.1\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Host: example.com:8080\r\n"
               + feedTailHeaders + "\r\n");
    QTest::newRow("https on port 443 names the host alone; the bytes are those of http")
        << int(HttpMethod::Get) << QString("https://Feeds.example/rss?a=%41") << QByteArray()
        << QByteArray("GET /rss?a=%41 HTTP/1.1\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Host: feeds.example\r\n"
               + feedTailHeaders + "\r\n");
    QTest::newRow("http on port 443 names the port")
        << int(HttpMethod::Get) << QString("http://feeds.example:443/") << QByteArray()
        << QByteArray("GET / HTTP/1.1\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Host: feeds.example:443\r\n"
               + feedTailHeaders + "\r\n");
}

void TestHttpClient::composedRequest()
{
    QFETCH(int, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, cookie);
    QFETCH(QByteArray, expected);

    const auto address = readHttpAddress(url);
    QVERIFY(address);
    const std::string request = composeHttpRequest(HttpMethod(method), *address, cookie, "a=b");

    QCOMPARE(QByteArray::fromStdString(request), expected);
}

void TestHttpClient::connectionUse_data()
{
    QTest::addColumn<QByteArray>("methods"); // P = post, G = get, one per request
    QTest::addColumn<Reply>("reply"); // the answer to every request
    QTest::addColumn<QList<int>>("connections");

    const Reply keptOpen = Reply::ok("ok", "text/plain", Reply::Connection::KeepAlive);
    QTest::newRow("each post opens a new connection") << QByteArray("PP") << keptOpen << QList<int> { 1, 2 };
    QTest::newRow("gets reuse a connection kept open")
        << QByteArray("GGG") << keptOpen << QList<int> { 1, 1, 1 };
    QTest::newRow("a post closes a kept connection")
        << QByteArray("GPG") << keptOpen << QList<int> { 1, 2, 2 };
    QTest::newRow("Connection: close is obeyed")
        << QByteArray("GG") << Reply::ok("ok", "text/plain", Reply::Connection::Close) << QList<int> { 1, 2 };
    QTest::newRow("HTTP/1.0 answer closes unless it says keep-alive")
        << QByteArray("GG")
        << Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", Reply::Ending::KeepOpen)
        << QList<int> { 1, 2 };
    QTest::newRow("HTTP/1.0 answer with keep-alive is reused")
        << QByteArray("GG")
        << Reply::raw("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
               Reply::Ending::KeepOpen)
        << QList<int> { 1, 1 };
    QTest::newRow("body that ends with the connection")
        << QByteArray("GG") << Reply::raw("HTTP/1.1 200 OK\r\n\r\nok", Reply::Ending::Close)
        << QList<int> { 1, 2 };
}

void TestHttpClient::connectionUse()
{
    QFETCH(QByteArray, methods);
    QFETCH(Reply, reply);
    QFETCH(QList<int>, connections);

    LoopbackServer server;
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    HttpClient client;
    client.setLimits(patientLimits());

    for (const char method : methods) {
        const QUrl url(server.url("/x"));
        const auto result
            = boundedCall(client, [&] { return method == 'P' ? client.post(url, "a=1") : client.get(url); });
        QVERIFY2(result, "the call hung");
        QCOMPARE(bodyOf(*result), QByteArray("ok"));
    }
    QCOMPARE(connectionsOf(server.requests()), connections);
}

// A server may drop a kept connection without a word; the next download then
// meets a dead socket and must go on over a new one.
void TestHttpClient::droppedKeptConnectionIsReopened()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) {
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", Reply::Ending::Close);
    });
    HttpClient client;
    client.setLimits(patientLimits());

    QCOMPARE(bodyOf(client.get(QUrl(server.url("/a")))), QByteArray("ok"));
    const auto second = boundedCall(client, [&] { return client.get(QUrl(server.url("/b"))); });

    QVERIFY2(second, "the call hung");
    QCOMPARE(bodyOf(*second), QByteArray("ok"));
    QCOMPARE(connectionsOf(server.requests()), (QList<int> { 1, 2 }));
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<QList<Reply>>("replies"); // in order; "{port}" stands for the server's port
    QTest::addColumn<QByteArray>("expected"); // the final body, or "<failed..." for a failure
    QTest::addColumn<QByteArrayList>("paths"); // the requests the server saw

    const Reply finalAnswer = Reply::ok("final", "text/plain");
    QTest::newRow("302 with a relative Location") << QList<Reply> { Reply::redirect("b"),
        finalAnswer } << QByteArray("final") << QByteArrayList { "/dir/a", "/dir/b" };
    QTest::newRow("301 with an absolute Location")
        << QList<Reply> { Reply::redirect("http://127.0.0.1:{port}/other?x=1", 301), finalAnswer }
        << QByteArray("final") << QByteArrayList { "/dir/a", "/other" };
    QTest::newRow("307") << QList<Reply> { Reply::redirect("/b", 307), finalAnswer } << QByteArray("final")
                         << QByteArrayList { "/dir/a", "/b" };
    QTest::newRow("a 200 with Location is followed")
        << QList<Reply> { Reply::response(200, "first", { { "Location", "/b" } }), finalAnswer }
        << QByteArray("final") << QByteArrayList { "/dir/a", "/b" };
    QTest::newRow("a 304 with Location is followed") << QList<Reply> { Reply::redirect("/b", 304),
        finalAnswer } << QByteArray("final") << QByteArrayList { "/dir/a", "/b" };
    QTest::newRow("a 201 with Location is not followed")
        << QList<Reply> { Reply::response(201, "created", { { "Location", "/b" } }), finalAnswer }
        << QByteArray("created") << QByteArrayList { "/dir/a" };
    QTest::newRow("a 302 without Location fails") << QList<Reply> { Reply::response(302, "nowhere"),
        finalAnswer } << QByteArray("<failed") << QByteArrayList { "/dir/a" };
    QTest::newRow("a redirect to a 404 fails")
        << QList<Reply> { Reply::redirect("/b"), Reply::response(404, "gone") } << QByteArray("<failed")
        << QByteArrayList { "/dir/a", "/b" };
    // The whole head is bounded to 64 KiB, the Location with it.
    const QByteArray longPath = "/" + QByteArray(60 * 1024, 'x');
    QTest::newRow("a Location of 60 KiB is followed") << QList<Reply> { Reply::redirect(longPath),
        finalAnswer } << QByteArray("final") << QByteArrayList { "/dir/a", longPath };
    QTest::newRow("a Location of 64 KiB fails")
        << QList<Reply> { Reply::redirect("/" + QByteArray(64 * 1024, 'x')), finalAnswer }
        << QByteArray("<failed") << QByteArrayList { "/dir/a" };
}

void TestHttpClient::redirects()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArrayList, paths);

    LoopbackServer server;
    for (Reply &reply : replies)
        reply = withPort(reply, server.port());
    server.setReplies(replies);
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(QUrl(server.url("/dir/a"))); });

    QVERIFY2(result, "the call hung");
    QVERIFY2(bodyOf(*result).startsWith(expected), bodyOf(*result));
    QByteArrayList seen;
    for (const RecordedRequest &request : server.requests())
        seen += request.path();
    QCOMPARE(seen, paths);
}

void TestHttpClient::redirectLimit_data()
{
    QTest::addColumn<int>("redirections");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("14 in a row are followed") << 14 << true;
    QTest::newRow("a 15th is not") << 15 << false;
}

void TestHttpClient::redirectLimit()
{
    QFETCH(int, redirections);
    QFETCH(bool, succeeds);

    LoopbackServer server;
    server.setHandler([redirections](const RecordedRequest &request) {
        const int step = request.path().mid(2).toInt(); // "/r<step>"
        if (step < redirections)
            return Reply::redirect("/r" + QByteArray::number(step + 1), 302, Reply::Connection::KeepAlive);
        return Reply::ok("arrived", "text/plain");
    });
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.post(QUrl(server.url("/r0")), "a=1"); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(std::holds_alternative<HttpResponse>(*result), succeeds);
    QCOMPARE(server.requests().size(), succeeds ? redirections + 1 : 15);
}

// A redirected form post keeps its form only on its own site; a 303 asks
// for the answer with a GET, which may go anywhere.
void TestHttpClient::postRedirects_data()
{
    QTest::addColumn<QList<QByteArray>>("locations"); // Location of each hop, by status "303 /b"
    QTest::addColumn<QByteArrayList>("seen"); // "METHOD target body" per request, both servers
    QTest::addColumn<QByteArray>("expected"); // the final body, or the start of the failure

    // {here} is the first server, {there} another one on another port.
    QTest::newRow("302 on the same site keeps the post and its form")
        << QList<QByteArray> { "302 /b" } << QByteArrayList { "POST /a a=1", "POST /b a=1" }
        << QByteArray("final");
    QTest::newRow("301 to the same site written in full")
        << QList<QByteArray> { "301 {here}/b" } << QByteArrayList { "POST /a a=1", "POST /b a=1" }
        << QByteArray("final");
    QTest::newRow("307 keeps the post and its form")
        << QList<QByteArray> { "307 /b" } << QByteArrayList { "POST /a a=1", "POST /b a=1" }
        << QByteArray("final");
    QTest::newRow("308 keeps the post and its form")
        << QList<QByteArray> { "308 /b" } << QByteArrayList { "POST /a a=1", "POST /b a=1" }
        << QByteArray("final");
    QTest::newRow("303 asks with a GET without the form")
        << QList<QByteArray> { "303 /b" } << QByteArrayList { "POST /a a=1", "GET /b " }
        << QByteArray("final");
    QTest::newRow("303 to another site is followed with a GET")
        << QList<QByteArray> { "303 {there}/b" } << QByteArrayList { "POST /a a=1", "GET /b " }
        << QByteArray("final");
    QTest::newRow("307 to another site is not followed")
        << QList<QByteArray> { "307 {there}/b" } << QByteArrayList { "POST /a a=1" }
        << QByteArray("<failed: status 307 from http://127.0.0.1");
    QTest::newRow("302 to another site is not followed")
        << QList<QByteArray> { "302 {there}/b" } << QByteArrayList { "POST /a a=1" }
        << QByteArray("<failed: status 302");
    QTest::newRow("the same port under another host name is another site")
        << QList<QByteArray> { "308 http://localhost:{herePort}/b" } << QByteArrayList { "POST /a a=1" }
        << QByteArray("<failed: status 308");
    QTest::newRow("a refusal names the other site without its user info")
        << QList<QByteArray> { "307 http://u5er:s3cret@localhost:{herePort}/b?token=t0ken" }
        << QByteArrayList { "POST /a a=1" } << QByteArray("<failed: status 307");
    QTest::newRow("after a 303 the GET may go on to another site")
        << QList<QByteArray> { "303 /b", "307 {there}/c" }
        << QByteArrayList { "POST /a a=1", "GET /b ", "GET /c " } << QByteArray("final");
    QTest::newRow("a same-site hop first does not open the way to another site")
        << QList<QByteArray> { "307 /b", "307 {there}/c" } << QByteArrayList { "POST /a a=1", "POST /b a=1" }
        << QByteArray("<failed: status 307");
}

void TestHttpClient::postRedirects()
{
    QFETCH(QList<QByteArray>, locations);
    QFETCH(QByteArrayList, seen);
    QFETCH(QByteArray, expected);

    LoopbackServer here;
    LoopbackServer there;
    const auto place = [&](QByteArray text) {
        return text.replace("{here}", here.url("").toUtf8())
            .replace("{there}", there.url("").toUtf8())
            .replace("{herePort}", QByteArray::number(here.port()));
    };
    // Hop i answers the i-th request, whichever server it reached.
    std::atomic<int> hop = 0;
    const auto handler = [&](const RecordedRequest &) {
        const int step = hop++;
        if (step >= locations.size())
            return Reply::ok("final", "text/plain");
        const QByteArray status = locations.at(step).left(3);
        return Reply::redirect(place(locations.at(step).mid(4)), status.toInt());
    };
    here.setHandler(handler);
    there.setHandler(handler);
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.post(here.url("/a"), "a=1"); });

    QVERIFY2(result, "the call hung");
    QVERIFY2(bodyOf(*result).startsWith(expected), bodyOf(*result));
    if (expected.startsWith("<failed")) {
        const QByteArray reason = reasonOf(*result);
        QVERIFY2(reason.contains("another site"), reason);
        QVERIFY2(!reason.contains("s3cret") && !reason.contains("u5er") && !reason.contains("t0ken"), reason);
    }
    QList<RecordedRequest> requests = here.requests() + there.requests();
    QByteArrayList wire;
    for (const RecordedRequest &request : requests) {
        wire += request.method + ' ' + request.target + ' ' + request.body;
        QCOMPARE(request.hasHeader("Content-Length"), request.method == "POST");
    }
    QCOMPARE(wire, seen);
}

void TestHttpClient::cookiesGoBackToTheirHost()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &request) {
        if (request.path() == "/login")
            return Reply::response(302, {},
                { { "Set-Cookie", "session=abc; Path=/" }, { "Set-Cookie", "lang=cn; Path=/" },
                    { "Location", "/welcome" } });
        return Reply::ok("ok", "text/plain");
    });
    HttpClient client;
    client.setLimits(patientLimits());

    QCOMPARE(bodyOf(client.post(QUrl(server.url("/login")), "a=1")), QByteArray("ok"));
    QCOMPARE(bodyOf(client.get(QUrl(server.url("/feed.xml")))), QByteArray("ok"));
    QCOMPARE(bodyOf(client.post(QUrl(server.url("/corvane/main.php")), "a=2")), QByteArray("ok"));
    // The same server under another host name is another site to the cookies.
    const QString otherHost = QStringLiteral("http://localhost:%1/feed.xml").arg(server.port());
    QCOMPARE(bodyOf(client.get(QUrl(otherHost))), QByteArray("ok"));

    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 5);
    QVERIFY(!requests.at(0).hasHeader("Cookie"));
    for (int i : { 1, 2, 3 })
        QCOMPARE(requests.at(i).header("Cookie"), QByteArray("session=abc; lang=cn"));
    QVERIFY(requests.at(2).raw.contains("\r\nCookie: session=abc; lang=cn\r\n\r\n")); // the last header
    QCOMPARE(requests.at(4).header("Host"), "localhost:" + QByteArray::number(server.port()));
    QVERIFY(!requests.at(4).hasHeader("Cookie"));
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<QString>(
        "address"); // "{server}" stands for the server's address, "{closed}" for a dead port
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("idleMilliseconds"); // 0: the patient default

    const Reply fine = Reply::ok("<r/>");
    QTest::newRow("404") << "{server}/x" << Reply::response(404, "<r><ok>x</ok></r>") << 0;
    QTest::newRow("500") << "{server}/x" << Reply::response(500, "<r><ok>x</ok></r>") << 0;
    QTest::newRow("closed in the middle of the body") << "{server}/x" << Reply::closeMidBody() << 0;
    QTest::newRow("body without end") << "{server}/x" << Reply::endlessBody() << 0;
    QTest::newRow("declared body over the cap, never sent")
        << "{server}/x"
        << Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", Reply::Ending::Hold) << 0;
    QTest::newRow("chunked body over the cap")
        << "{server}/x"
        << Reply { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Reply::Ending::Stream,
               "4000\r\n" + QByteArray(0x4000, 'c') + "\r\n", {} }
        << 0;
    QTest::newRow("header without end") << "{server}/x" << Reply::endlessHeader() << 0;
    QTest::newRow("garbage instead of HTTP") << "{server}/x" << Reply::raw("SSH-2.0-OpenSSH\r\n\r\n") << 0;
    QTest::newRow("server silent past the idle time-out") << "{server}/x" << Reply::neverAnswer() << 300;
    QTest::newRow("nobody listening") << "{closed}/x" << fine << 0;
    QTest::newRow("nobody listening on the https port") << "https://127.0.0.1:{closedPort}/x" << fine << 0;
    QTest::newRow("ftp address") << "ftp://127.0.0.1/x" << fine << 0;
    QTest::newRow("empty address") << "" << fine << 0;
    QTest::newRow("address without host") << "http:///x" << fine << 0;
}

void TestHttpClient::failures()
{
    QFETCH(QString, address);
    QFETCH(Reply, reply);
    QFETCH(int, idleMilliseconds);

    LoopbackServer server;
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    const RefusingPort closed;
    address.replace("{server}", server.url(""))
        .replace("{closed}", closed.url(""))
        .replace("{closedPort}", QString::number(closed.port()));
    HttpClient client;
    HttpLimits limits = patientLimits();
    limits.maxServiceBodyBytes = limits.maxFeedBodyBytes = 256 * 1024;
    if (idleMilliseconds > 0)
        limits.idleTimeout = std::chrono::milliseconds(idleMilliseconds);
    client.setLimits(limits);

    for (const bool post : { true, false }) {
        const auto result = boundedCall(
            client, [&] { return post ? client.post(QUrl(address), "a=1") : client.get(QUrl(address)); });
        QVERIFY2(result, "the call hung");
        QVERIFY2(std::holds_alternative<HttpFailure>(*result), bodyOf(*result));
    }
}

void TestHttpClient::bodyCap_data()
{
    QTest::addColumn<int>("excess"); // body bytes beyond the cap
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("at the cap, with Content-Length") << 0 << true << true;
    QTest::newRow("one byte over, with Content-Length") << 1 << true << false;
    QTest::newRow("at the cap, ended by closing") << 0 << false << true;
    QTest::newRow("one byte over, ended by closing") << 1 << false << false;
}

void TestHttpClient::bodyCap()
{
    QFETCH(int, excess);
    QFETCH(bool, withLength);
    QFETCH(bool, succeeds);

    constexpr int cap = 5000;
    const QByteArray body(cap + excess, 'b');
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest &) {
        return withLength ? Reply::ok(body, "text/plain") : Reply::raw("HTTP/1.1 200 OK\r\n\r\n" + body);
    });
    HttpClient client;
    HttpLimits limits = patientLimits();
    limits.maxServiceBodyBytes = cap;
    limits.maxFeedBodyBytes = cap + 1000;
    client.setLimits(limits);

    const auto result = boundedCall(client, [&] { return client.post(QUrl(server.url("/x")), "a=1"); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(std::holds_alternative<HttpResponse>(*result), succeeds);
    if (succeeds)
        QCOMPARE(bodyOf(*result), body);
    // The feed cap is its own and larger.
    QCOMPARE(bodyOf(client.get(QUrl(server.url("/feed")))), body);
}

// Each coding may grow the body up to the cap again, so only a few are
// undone; the count is of the codings listed, whatever they are.
void TestHttpClient::contentCodingLayers_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<int>("layers"); // gzip layers around the body
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("five gzip layers are undone") << QByteArray("gzip, gzip, gzip, gzip, gzip") << 5 << true;
    QTest::newRow("a sixth fails the download")
        << QByteArray("gzip, gzip, gzip, gzip, gzip, gzip") << 6 << false;
    QTest::newRow("identity counts as a listed coding")
        << QByteArray("identity, gzip, gzip, gzip, gzip, gzip") << 5 << false;
    QTest::newRow("empty list elements name no coding")
        << QByteArray("gzip,, gzip, ,gzip, gzip,gzip,") << 5 << true;
}

void TestHttpClient::contentCodingLayers()
{
    QFETCH(QByteArray, coding);
    QFETCH(int, layers);
    QFETCH(bool, succeeds);

    const QByteArray feed = "<rss><channel><title>layered</title></channel></rss>";
    QByteArray body = feed;
    for (int i = 0; i < layers; ++i)
        body = compressedBody(body, ZlibForm::Gzip);
    LoopbackServer server;
    server.setHandler([&](const RecordedRequest &) {
        return Reply::response(200, body, { { "Content-Type", "text/xml" }, { "Content-Encoding", coding } });
    });
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(QUrl(server.url("/feed"))); });

    QVERIFY2(result, "the call hung");
    if (succeeds) {
        QCOMPARE(bodyOf(*result), feed);
    } else {
        QVERIFY2(reasonOf(*result).contains("content codings"), reasonOf(*result));
    }
}

void TestHttpClient::abortEndsHangingRequest()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::neverAnswer(); });
    HttpClient client;
    // Longer than the bound below, yet short enough that a broken abort()
    // still lets the test end.
    HttpLimits limits = patientLimits();
    limits.idleTimeout = callBound + 10s;
    client.setLimits(limits);

    auto hanging = std::async(std::launch::async, [&] { return client.post(QUrl(server.url("/x")), "a=1"); });
    QVERIFY(server.waitForRequests(1));
    client.abort();

    QVERIFY2(hanging.wait_for(callBound) == std::future_status::ready, "abort() did not end the exchange");
    QVERIFY(std::holds_alternative<HttpFailure>(hanging.get()));
    server.setHandler([](const RecordedRequest &) { return Reply::ok("ok"); });
    QVERIFY(std::holds_alternative<HttpFailure>(client.get(QUrl(server.url("/y")))));
    QCOMPARE(server.connectionCount(), 1);
}

// Silence is bounded per wait; the deadline bounds the whole exchange, so a
// server that never falls silent long enough still cannot hold the caller.
void TestHttpClient::deadline_data()
{
    QTest::addColumn<Reply>("reply"); // the answer to every request
    QTest::addColumn<bool>("post");
    QTest::addColumn<bool>("succeeds");

    // 40 body bytes, one every 50 ms: about two seconds in all.
    const Reply slowButFinite = Reply::trickle(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 40\r\n\r\n", "x", 50ms);
    QTest::newRow("body trickling without end")
        << Reply::trickle("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "x", 50ms) << false << false;
    QTest::newRow("header lines trickling without end")
        << Reply::trickle("HTTP/1.1 200 OK\r\n", "X-Slow: x\r\n", 50ms) << false << false;
    QTest::newRow("redirections that each come in time but not together") << [] {
        Reply reply = Reply::redirect("/again", 302);
        reply.delay = 300ms;
        return reply;
    }() << false << false;
    QTest::newRow("the service's deadline bounds a post") << slowButFinite << true << false;
    QTest::newRow("the feed's deadline is its own") << slowButFinite << false << true;
}

void TestHttpClient::deadline()
{
    QFETCH(Reply, reply);
    QFETCH(bool, post);
    QFETCH(bool, succeeds);

    LoopbackServer server;
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    HttpClient client;
    HttpLimits limits = patientLimits();
    limits.idleTimeout = 1s;
    limits.serviceDeadline = 1s;
    limits.feedDeadline = post || !succeeds ? 1s : 10s;
    client.setLimits(limits);

    const QString url = server.url("/x");
    const auto result = boundedCall(client, [&] { return post ? client.post(url, "a=1") : client.get(url); });

    QVERIFY2(result, "the call outlived its deadline");
    if (succeeds) {
        QCOMPARE(bodyOf(*result), QByteArray(40, 'x'));
    } else {
        QVERIFY2(reasonOf(*result).contains("deadline"), reasonOf(*result));
    }
}

// Answer heads as real servers send them, which curl and browsers accept.
void TestHttpClient::lenientFraming_data()
{
    QTest::addColumn<QByteArray>("answer"); // raw, then the connection closes
    QTest::addColumn<QByteArray>("expected"); // the body, or "<failed" for a failure

    QTest::newRow("100 Continue before the answer")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        << QByteArray("ok");
    QTest::newRow("103 with headers, then 100, then the answer")
        << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
                      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
        << QByteArray("ok");
    QTest::newRow("status line without reason phrase or blank")
        << QByteArray("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok") << QByteArray("ok");
    QTest::newRow("status line without reason phrase, with the blank")
        << QByteArray("HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok") << QByteArray("ok");
    QTest::newRow("lines ending in a bare LF")
        << QByteArray("HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 2\n\nok")
        << QByteArray("ok");
    QTest::newRow("CRLF and LF mixed, no reason phrase")
        << QByteArray("HTTP/1.0 200\nContent-Type: text/plain\r\nContent-Length: 2\n\r\nok")
        << QByteArray("ok");
    QTest::newRow("the body keeps its own line ends")
        << QByteArray("HTTP/1.1 200 OK\nContent-Length: 7\n\na\nb\r\n\n\r") << QByteArray("a\nb\r\n\n\r");
    QTest::newRow("interim answer with bare LF, body ended by closing") << QByteArray(
        "HTTP/1.1 100 Continue\n\nHTTP/1.1 200\n\nuntil the end") << QByteArray("until the end");
    QTest::newRow("a failure status without reason phrase still fails")
        << QByteArray("HTTP/1.1 500\r\nContent-Length: 2\r\n\r\nok") << QByteArray("<failed");
    QTest::newRow("101 that nobody asked for fails")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nok") << QByteArray("<failed");
    QTest::newRow("status code of two digits still fails")
        << QByteArray("HTTP/1.1 20\r\nContent-Length: 2\r\n\r\nok") << QByteArray("<failed");
}

void TestHttpClient::lenientFraming()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, expected);

    LoopbackServer server;
    server.setHandler([answer](const RecordedRequest &) { return Reply::raw(answer); });
    HttpClient client;
    client.setLimits(patientLimits());

    for (const bool post : { true, false }) {
        const QString url = server.url("/x");
        const auto result
            = boundedCall(client, [&] { return post ? client.post(url, "a=1") : client.get(url); });
        QVERIFY2(result, "the call hung");
        QVERIFY2(bodyOf(*result).startsWith(expected), bodyOf(*result));
    }
}

// The kinds of server an https address can meet. The certificate cases end
// in the handshake, before the request goes out, so nothing of an answer is
// read; the handshake faults end within the connect bound, the only short
// bound the client has here.
void TestHttpClient::tls_data()
{
    QTest::addColumn<QString>("server"); // which server, see tls()
    QTest::addColumn<QString>("host"); // the host name in the address
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QByteArray>("expected"); // the body, or what the failure's reason names

    const Reply feed = Reply::ok("<rss/>"); // Content-Length, then a close without close_notify
    QTest::newRow("trusted certificate, by IP address") << "trusted"
                                                        << "127.0.0.1" << feed << QByteArray("<rss/>");
    QTest::newRow("trusted certificate, by name") << "trusted"
                                                  << "localhost" << feed << QByteArray("<rss/>");
    QTest::newRow("chunked body") << "trusted"
                                  << "localhost"
                                  << Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                "3\r\n<rs\r\n3\r\ns/>\r\n0\r\n\r\n")
                                  << QByteArray("<rss/>");
    QTest::newRow("body ended by a close without close_notify")
        << "trusted"
        << "localhost" << Reply::raw("HTTP/1.1 200 OK\r\n\r\n<rss/>") << QByteArray("stream truncated");
    QTest::newRow("server renegotiates before its answer, TLS 1.2") << "renegotiating"
                                                                    << "localhost" <<
        [] {
            Reply reply = Reply::ok("<rss/>", "text/xml", Reply::Connection::KeepAlive);
            reply.renegotiateFirst = true;
            return reply;
        }() << QByteArray("<rss/>");
    QTest::newRow("certificate for another name") << "otherName"
                                                  << "localhost" << feed << QByteArray("hostname mismatch");
    QTest::newRow("name certificate for an IP address")
        << "otherName"
        << "127.0.0.1" << feed << QByteArray("IP address mismatch");
    QTest::newRow("expired certificate") << "expired"
                                         << "localhost" << feed << QByteArray("certificate has expired");
    QTest::newRow("self-signed certificate") << "selfSigned"
                                             << "localhost" << feed << QByteArray("self-signed certificate");
    QTest::newRow("accepts and never handshakes")
        << "silent"
        << "localhost" << feed << QByteArray("TLS handshake failed: Connection timed out");
    QTest::newRow("handshake cut off midway") << "cutMidway"
                                              << "localhost" << feed << QByteArray("TLS handshake failed");
    QTest::newRow("handshake stalled midway")
        << "stalledMidway"
        << "localhost" << feed << QByteArray("TLS handshake failed: Connection timed out");
    QTest::newRow("garbage instead of a handshake")
        << "garbage"
        << "localhost" << feed << QByteArray("TLS handshake failed");
    QTest::newRow("plain HTTP server that waits for a request")
        << "plain"
        << "localhost" << feed << QByteArray("TLS handshake failed");
    QTest::newRow("plain HTTP server that answers at once")
        << "plainAnswering"
        << "localhost" << feed << QByteArray("TLS handshake failed");
}

void TestHttpClient::tls()
{
    QFETCH(QString, server);
    QFETCH(QString, host);
    QFETCH(Reply, reply);
    QFETCH(QByteArray, expected);

    const std::unique_ptr<LoopbackServer> peer = tlsPeer(m_trust->certificates(), server);
    QVERIFY(peer);
    peer->setHandler([reply](const RecordedRequest &) { return reply; });

    HttpClient client;
    HttpLimits limits = patientLimits();
    limits.connectTimeout = 500ms;
    client.setLimits(limits);
    const QString address = QStringLiteral("https://%1:%2/feed.xml").arg(host).arg(peer->port());

    for (const bool post : { false, true }) {
        const auto result
            = boundedCall(client, [&] { return post ? client.post(address, "a=1") : client.get(address); });
        QVERIFY2(result, "the call hung");
        if (expected.startsWith('<')) {
            QCOMPARE(bodyOf(*result), expected);
        } else {
            QVERIFY2(reasonOf(*result).contains(expected), reasonOf(*result));
        }
    }
    const bool answered = expected.startsWith('<') || expected == "stream truncated";
    QCOMPARE(peer->requests().size(), answered ? 2 : 0);
    // SNI names hosts only; an address is not sent.
    for (const RecordedRequest &request : peer->requests())
        QCOMPARE(request.serverName, host == "localhost" ? QByteArray("localhost") : QByteArray());
}

void TestHttpClient::tlsRedirects_data()
{
    QTest::addColumn<QString>("start"); // "plain" or "secure": the server asked first
    QTest::addColumn<QString>("firstHop"); // the server the first redirect points at
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("http to https") << "plain"
                                   << "secure" << QByteArray("from secure");
    QTest::newRow("https to http") << "secure"
                                   << "plain" << QByteArray("from plain");
    QTest::newRow("https to https") << "secure"
                                    << "secure" << QByteArray("from secure");
}

void TestHttpClient::tlsRedirects()
{
    QFETCH(QString, start);
    QFETCH(QString, firstHop);
    QFETCH(QByteArray, expected);

    LoopbackServer plain;
    LoopbackServer secure(m_trust->certificates().issue({ "DNS:localhost", "IP:127.0.0.1" }));
    const auto serverNamed
        = [&](const QString &name) -> LoopbackServer & { return name == "plain" ? plain : secure; };
    const QByteArray hop = serverNamed(firstHop).url("/feed").toUtf8();
    const auto handler = [hop](const QByteArray &origin) {
        return [hop, origin](const RecordedRequest &request) {
            if (request.path() == "/start")
                return Reply::redirect(hop, 301);
            return Reply::ok("from " + origin, "text/plain");
        };
    };
    plain.setHandler(handler("plain"));
    secure.setHandler(handler("secure"));
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(serverNamed(start).url("/start")); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), expected);
}

// A kept connection goes on only to the same scheme, host and port: an https
// address on the port of a kept plain connection gets a handshake of its own
// (which the plain server cannot answer), never the plain connection.
void TestHttpClient::connectionsAreKeptPerScheme()
{
    LoopbackServer secure(m_trust->certificates().issue({ "IP:127.0.0.1" }));
    LoopbackServer plain;
    const Reply kept = Reply::ok("ok", "text/plain", Reply::Connection::KeepAlive);
    secure.setHandler([kept](const RecordedRequest &) { return kept; });
    plain.setHandler([kept](const RecordedRequest &) { return kept; });
    HttpClient client;
    HttpLimits limits = patientLimits();
    limits.connectTimeout = 500ms;
    client.setLimits(limits);

    for (int i = 0; i < 2; ++i)
        QCOMPARE(bodyOf(client.get(secure.url("/a"))), QByteArray("ok"));
    QCOMPARE(connectionsOf(secure.requests()), (QList<int> { 1, 1 }));

    QCOMPARE(bodyOf(client.get(plain.url("/a"))), QByteArray("ok"));
    const QString sameHostAndPortOverTls = QStringLiteral("https://127.0.0.1:%1/a").arg(plain.port());
    const auto result = boundedCall(client, [&] { return client.get(sameHostAndPortOverTls); });
    QVERIFY2(result, "the call hung");
    QVERIFY2(reasonOf(*result).contains("TLS handshake failed"), reasonOf(*result));
    QCOMPARE(plain.requests().size(), 1);
}

// The validators of an earlier answer go back exactly as they came, quotes,
// odd dates and all, after every header the request had before; nothing
// else changes (no Referer, no query, the same Accept and User-Agent).
void TestHttpClient::conditionsOnTheWire_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("conditionLines");

    QTest::newRow("both, quotes kept")
        << QByteArray("\"5f3a-1b\"") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT")
        << QByteArray("If-None-Match: \"5f3a-1b\"\r\n"
                      "If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT\r\n");
    QTest::newRow("a weak ETag alone")
        << QByteArray("W/\"abc\"") << QByteArray() << QByteArray("If-None-Match: W/\"abc\"\r\n");
    QTest::newRow("an ETag without quotes, as some servers send it")
        << QByteArray("abc123") << QByteArray() << QByteArray("If-None-Match: abc123\r\n");
    QTest::newRow("an odd date string kept as it is")
        << QByteArray() << QByteArray("Tuesday, 3-Jun-08 11:05:30 GMT+0800 (CST)")
        << QByteArray("If-Modified-Since: Tuesday, 3-Jun-08 11:05:30 GMT+0800 (CST)\r\n");
    QTest::newRow("bytes outside ASCII go as they came")
        << QByteArray("\"caf\xc3\xa9\"") << QByteArray() << QByteArray("If-None-Match: \"caf\xc3\xa9\"\r\n");
    QTest::newRow("a value with a line break is left out")
        << QByteArray("\"a\"\r\nX-Injected: 1") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT")
        << QByteArray("If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT\r\n");
    QTest::newRow("a tag Apache compressed: the date alone")
        << QByteArray("\"5f3a-1b-gzip\"") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT")
        << QByteArray("If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT\r\n");
    QTest::newRow("a weak compressed tag: the date alone")
        << QByteArray("W/\"5f3a-br\"") << QByteArray("Sun, 01 Mar 2026 12:00:00 GMT")
        << QByteArray("If-Modified-Since: Sun, 01 Mar 2026 12:00:00 GMT\r\n");
    QTest::newRow("a compressed tag without a date still goes")
        << QByteArray("\"5f3a-gzip\"") << QByteArray() << QByteArray("If-None-Match: \"5f3a-gzip\"\r\n");
    QTest::newRow("a compressed tag beside a date that cannot go: the tag")
        << QByteArray("\"5f3a-gzip\"") << QByteArray("Sun, 01 Mar\r\nX-Injected: 1")
        << QByteArray("If-None-Match: \"5f3a-gzip\"\r\n");
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray();
}

void TestHttpClient::conditionsOnTheWire()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, conditionLines);

    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::ok("<rss/>"); });
    HttpClient client;

    const HttpResult result
        = client.get(QUrl(server.url("/feed.xml")), HttpConditions { etag, lastModified });

    QCOMPARE(bodyOf(result), QByteArray("<rss/>"));
    QCOMPARE(server.requests().size(), 1);
    QByteArray expected = "GET /feed.xml HTTP/1.1\r\n"
                          "Connection: keep-alive\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n";
    expected += "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    expected += feedTailHeaders + conditionLines + "\r\n";
    QCOMPARE(server.requests().at(0).raw, expected);
}

// The caching headers come back byte for byte; one sent twice is joined,
// except the validators, which keep their first.
void TestHttpClient::cacheFieldsAsReceived()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) {
        return Reply::raw("HTTP/1.1 200 OK\r\n"
                          "ETag: \"v1\"\r\n"
                          "ETag: \"v2\"\r\n"
                          "Last-Modified: Sunday, 01-Mar-26 12:00:00 GMT\r\n"
                          "Cache-Control: max-age=600\r\n"
                          "cache-control: no-transform\r\n"
                          "Expires: 0\r\n"
                          "Date: Sun, 01 Mar 2026 12:00:00 GMT\r\n"
                          "Retry-After: 120\r\n"
                          "Content-Length: 6\r\n\r\n<rss/>");
    });
    HttpClient client;

    const HttpResult result = client.get(QUrl(server.url("/feed.xml")));

    const auto *response = std::get_if<HttpResponse>(&result);
    QVERIFY2(response, reasonOf(result));
    QCOMPARE(response->status, 200);
    QCOMPARE(response->cache.etag, QByteArray("\"v1\""));
    QCOMPARE(response->cache.lastModified, QByteArray("Sunday, 01-Mar-26 12:00:00 GMT"));
    QCOMPARE(response->cache.cacheControl, QByteArray("max-age=600, no-transform"));
    QCOMPARE(response->cache.expires, QByteArray("0"));
    QCOMPARE(response->cache.date, QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
    QCOMPARE(response->cache.retryAfter, QByteArray("120"));
    QVERIFY(response->permanentAddress.isEmpty());
}

void TestHttpClient::notModified_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QByteArray>("etag"); // the condition sent; empty: none
    QTest::addColumn<int>("status"); // of the response, or 0 for a failure
    QTest::addColumn<int>("failureStatus");
    QTest::addColumn<int>("requests");

    const Reply notModified = Reply::raw("HTTP/1.1 304 Not Modified\r\nETag: \"v2\"\r\n"
                                         "Cache-Control: max-age=60\r\n\r\n",
        Reply::Ending::KeepOpen);
    QTest::newRow("a 304 answers a conditional request")
        << QList<Reply> { notModified } << QByteArray("\"v1\"") << 304 << 0 << 1;
    QTest::newRow("a 304 to an unconditional request is a failure")
        << QList<Reply> { notModified } << QByteArray() << 0 << 304 << 1;
    QTest::newRow("a condition that could not be sent makes no request conditional")
        << QList<Reply> { notModified } << QByteArray("\"v1\"\n") << 0 << 304 << 1;
    QTest::newRow("a 304 with Location answers the conditions")
        << QList<Reply> { Reply::redirect("/b", 304), Reply::ok("final", "text/plain") }
        << QByteArray("\"v1\"") << 304 << 0 << 1;
    QTest::newRow("a 304 after a redirection")
        << QList<Reply> { Reply::redirect("/b", 301), notModified } << QByteArray("\"v1\"") << 304 << 0 << 2;
    QTest::newRow("a 200 to a conditional request")
        << QList<Reply> { Reply::ok("final", "text/plain") } << QByteArray("\"v1\"") << 200 << 0 << 1;
}

void TestHttpClient::notModified()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QByteArray, etag);
    QFETCH(int, status);
    QFETCH(int, failureStatus);
    QFETCH(int, requests);

    LoopbackServer server;
    server.setReplies(replies);
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] {
        return client.get(QUrl(server.url("/a")), HttpConditions { etag, {} });
    });

    QVERIFY2(result, "the call hung");
    if (status == 0) {
        const auto *failed = std::get_if<HttpFailure>(&*result);
        QVERIFY2(failed, "not a failure");
        QCOMPARE(failed->status, failureStatus);
    } else {
        const auto *response = std::get_if<HttpResponse>(&*result);
        QVERIFY2(response, reasonOf(*result));
        QCOMPARE(response->status, status);
        if (status == 304) {
            QVERIFY(response->body.isEmpty());
            QCOMPARE(response->address, server.url(requests == 1 ? "/a" : "/b"));
        }
    }
    QCOMPARE(server.requests().size(), requests);
    // A 304 on a kept connection leaves it usable: it has no body.
    if (status == 304 && replies.size() == 1) {
        server.setReplies({ Reply::ok("next", "text/plain") });
        QCOMPARE(bodyOf(client.get(QUrl(server.url("/c")))), QByteArray("next"));
        QCOMPARE(connectionsOf(server.requests()), (QList<int> { 1, 1 }));
    }
}

// Only a leading run of 301 and 308 names where to ask next time; the first
// temporary redirection ends it, and a failure after it says where it led.
void TestHttpClient::permanentAddress_data()
{
    QTest::addColumn<QList<int>>("redirections"); // statuses, each to /r<n+1>
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<QString>("permanentPath"); // empty: none

    QTest::newRow("301") << QList<int> { 301 } << 200 << "/r1";
    QTest::newRow("308") << QList<int> { 308 } << 200 << "/r1";
    QTest::newRow("a chain of 301 and 308") << QList<int> { 301, 308, 301 } << 200 << "/r3";
    QTest::newRow("301 then 302: where the 301 led") << QList<int> { 301, 302 } << 200 << "/r1";
    QTest::newRow("302 then 301: none") << QList<int> { 302, 301 } << 200 << QString();
    QTest::newRow("302") << QList<int> { 302 } << 200 << QString();
    QTest::newRow("303") << QList<int> { 303 } << 200 << QString();
    QTest::newRow("307") << QList<int> { 307 } << 200 << QString();
    QTest::newRow("none") << QList<int> {} << 200 << QString();
    QTest::newRow("301 to a 404") << QList<int> { 301 } << 404 << "/r1";
    QTest::newRow("301 to a 410") << QList<int> { 301 } << 410 << "/r1";
    QTest::newRow("301 and then too many: where they led") << QList<int>(15, 301) << 0 << "/r14";
}

void TestHttpClient::permanentAddress()
{
    QFETCH(QList<int>, redirections);
    QFETCH(int, finalStatus);
    QFETCH(QString, permanentPath);

    LoopbackServer server;
    QList<Reply> replies;
    for (qsizetype i = 0; i < redirections.size(); ++i)
        replies += Reply::redirect("/r" + QByteArray::number(i + 1), redirections.at(i));
    replies += Reply::response(finalStatus, "body");
    server.setReplies(replies);
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(QUrl(server.url("/r0"))); });

    QVERIFY2(result, "the call hung");
    const QString expected = permanentPath.isEmpty() ? QString() : server.url(permanentPath);
    const QString finalAddress = server.url("/r" + QString::number(redirections.size()));
    if (finalStatus == 200) {
        const auto *response = std::get_if<HttpResponse>(&*result);
        QVERIFY2(response, reasonOf(*result));
        QCOMPARE(response->permanentAddress, expected);
        QCOMPARE(response->address, finalAddress);
    } else {
        const auto *failed = std::get_if<HttpFailure>(&*result);
        QVERIFY(failed);
        QCOMPARE(failed->status, finalStatus);
        QCOMPARE(failed->permanentAddress, expected);
        QCOMPARE(failed->address, finalStatus == 0 ? QString() : finalAddress);
    }
}

void TestHttpClient::plainRedirectionsToAnotherHostEndTheRun_data()
{
    QTest::addColumn<QStringList>("hosts"); // of the 301s' targets in turn, each /r<n+1>
    QTest::addColumn<int>("permanentHops"); // how many of them a caller may remember

    QTest::newRow("to another host at once: none") << QStringList { "localhost" } << 0;
    QTest::newRow("the same host, then another: where the same host led")
        << QStringList { "127.0.0.1", "localhost" } << 1;
    QTest::newRow("the same host twice: both") << QStringList { "127.0.0.1", "127.0.0.1" } << 2;
}

// On plain http anyone on the path can answer 301; one that leads to another
// host is followed, but ends the run as a temporary one does. (Over https the
// run goes on: see the memory's tests.)
void TestHttpClient::plainRedirectionsToAnotherHostEndTheRun()
{
    QFETCH(QStringList, hosts);
    QFETCH(int, permanentHops);

    LoopbackServer server;
    const auto hop = [&](int i) {
        return i == 0 ? server.url("/r0")
                      : QStringLiteral("http://%1:%2/r%3").arg(hosts.at(i - 1)).arg(server.port()).arg(i);
    };
    QList<Reply> replies;
    for (int i = 1; i <= hosts.size(); ++i)
        replies += Reply::redirect(hop(i).toUtf8(), 301);
    replies += Reply::ok("body", "text/plain");
    server.setReplies(replies);
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(hop(0)); });

    QVERIFY2(result, "the call hung");
    const auto *response = std::get_if<HttpResponse>(&*result);
    QVERIFY2(response, reasonOf(*result));
    QCOMPARE(response->body, QByteArray("body"));
    QCOMPARE(response->permanentAddress, permanentHops == 0 ? QString() : hop(permanentHops));
}

// A server that refuses says why and for how long; a failure that is no
// answer at all carries no status.
void TestHttpClient::refusalCarriesStatusAndRetryAfter()
{
    LoopbackServer server;
    server.setReplies({ Reply::redirect("/busy", 302),
        Reply::response(429, "slow down", { { "Retry-After", "Sun, 01 Mar 2026 12:00:00 GMT" } }) });
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(QUrl(server.url("/feed"))); });

    QVERIFY2(result, "the call hung");
    const auto *failed = std::get_if<HttpFailure>(&*result);
    QVERIFY(failed);
    QCOMPARE(failed->status, 429);
    QCOMPARE(failed->address, server.url("/busy"));
    QCOMPARE(failed->cache.retryAfter, QByteArray("Sun, 01 Mar 2026 12:00:00 GMT"));
    QVERIFY(failed->permanentAddress.isEmpty());

    server.setGreeting(Reply::raw("garbage\r\n\r\n"));
    const auto broken = boundedCall(client, [&] { return client.get(QUrl(server.url("/feed"))); });
    QVERIFY2(broken, "the call hung");
    const auto *brokenFailure = std::get_if<HttpFailure>(&*broken);
    QVERIFY(brokenFailure);
    QCOMPARE(brokenFailure->status, 0);
    QVERIFY(brokenFailure->address.isEmpty());
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
