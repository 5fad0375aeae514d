// The HTTP client against a real server on 127.0.0.1: the bytes it writes,
// when it opens and reuses connections, redirections, cookies, decoding, and
// every way an exchange can fail without holding the caller.

#include "httpclient.h"
#include "httprequest.h"
#include "loopbackserver.h"

#include <QtTest>

#include <future>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Nothing below may wait on a time-out of the client unless the case is
// about that time-out, so the client's own waits are made long and every call
// that could hang runs under this bound instead.
constexpr auto callBound = 20s;

// Both client time-outs are set far above callBound. A stuck case then fails through boundedCall
// instead of waiting on the client.
HttpLimits patientLimits()
{
    HttpLimits limits;
    limits.connectTimeout = 10min;
    limits.idleTimeout = 10min;
    return limits;
}

// nullopt when the call did not return within the bound (it is then aborted).
std::optional<HttpResult> boundedCall(HttpClient &client, const std::function<HttpResult()> &call)
{
    // The call runs on its own thread. If it is not ready within callBound, abort() from this
    // thread ends the exchange. Waiting afterwards ensures the call has returned before the caller
    // goes on.
    auto future = std::async(std::launch::async, call);
    if (future.wait_for(callBound) == std::future_status::ready)
        return future.get();
    client.abort();
    future.wait();
    return std::nullopt;
}

QByteArray bodyOf(const HttpResult &result)
{
    const auto *response = std::get_if<HttpResponse>(&result);
    // A failure is rendered as "<failed: reason>", so every result compares as one byte array.
    // redirects() checks only the "<failed" prefix.
    return response ? response->body
                    : QByteArray("<failed: ") + std::get<HttpFailure>(result).reason.toUtf8() + '>';
}

// The server numbers connections from 1, so {1, 1, 2} means two reused requests and then a new
// connection.
QList<int> connectionsOf(const QList<RecordedRequest> &requests)
{
    QList<int> ids;
    for (const RecordedRequest &request : requests)
        ids += request.connection;
    return ids;
}

// Every "{port}" in the reply's bytes becomes the server's port, which is known only once the
// server is listening.
Reply withPort(Reply reply, quint16 port)
{
    reply.bytes.replace("{port}", QByteArray::number(port));
    return reply;
}

// The client writes these three headers last in every request, in this order, before any Cookie
// header.
const QByteArray fixedTailHeaders = "Accept: text/html, */*\r\n"
                               "Accept-Encoding: identity\r\n"
                               "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void getRequestBytes();
    void composedRequest_data();
    void composedRequest();
    void connectionUse_data();
    void connectionUse();
    void droppedKeptConnectionIsReopened();
    void redirects_data();
    void redirects();
    void redirectLimit_data();
    void redirectLimit();
    void cookiesGoBackToTheirHost();
    void failures_data();
    void failures();
    void bodyCap_data();
    void bodyCap();
    void abortEndsHangingRequest();
    void decodeBody_data();
    void decodeBody();
};

void HttpClientTest::getRequestBytes()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::ok("<rss/>"); });
    HttpClient client;

    // The query, with its percent escape, must reach the server exactly as given.
    const HttpResult result = client.get(QUrl(server.url("/blog/feed.xml?cat=1&q=a%20b")));

    QCOMPARE(bodyOf(result), QByteArray("<rss/>"));
    QCOMPARE(server.requests().size(), 1);
    // GET goes out as HTTP/1.1 and carries a Content-Type even without a body. Host keeps the
    // non-default port.
    QByteArray expected = "GET /blog/feed.xml?cat=1&q=a%20b HTTP/1.1\r\n"
                          "Connection: keep-alive\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n";
    expected += "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    expected += fixedTailHeaders + "\r\n";
    QCOMPARE(server.requests().at(0).raw, expected);
}

// What the loopback server cannot show: the default port, which never
// appears in the Host header, and the place of the Cookie header.
void HttpClientTest::composedRequest_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QByteArray>("expected");

    // The POST is written as HTTP/1.0. It carries Content-Length 3 for the body "a=b" and names
    // the host without ":80". The Cookie header follows the fixed headers, then the blank line,
    // then the body.
    QTest::newRow("post to port 80 names the host alone, cookie last")
        << int(HttpMethod::Post) << QString("http://www.example.com/corvane/main.php") << QByteArray("s=1; t=2")
        << QByteArray("POST /corvane/main.php HTTP/1.0\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 3\r\n"
                      "Host: www.example.com\r\n"
               + fixedTailHeaders + "Cookie: s=1; t=2\r\n\r\na=b");
    // The empty path becomes "/" and the host name is lowercased. The non-default port 8080 stays
    // in Host.
    QTest::newRow("get of a bare host asks for /")
        << int(HttpMethod::Get) << QString("http://Example.COM:8080") << QByteArray()
        << QByteArray("GET / HTTP/1.1\r\n"
                      "Connection: keep-alive\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\n"
                      "Host: example.com:8080\r\n"
               + fixedTailHeaders + "\r\n");
}

void HttpClientTest::composedRequest()
{
    QFETCH(int, method);
    QFETCH(QString, url);
    QFETCH(QByteArray, cookie);
    QFETCH(QByteArray, expected);

    // QVERIFY ends the row when the address cannot be read.
    const auto address = readHttpAddress(url);
    QVERIFY(address);
    const std::string request = composeHttpRequest(HttpMethod(method), *address, cookie, "a=b");

    QCOMPARE(QByteArray::fromStdString(request), expected);
}

void HttpClientTest::connectionUse_data()
{
    QTest::addColumn<QByteArray>("methods"); // P = post, G = get, one per request
    QTest::addColumn<Reply>("reply"); // the answer to every request
    QTest::addColumn<QList<int>>("connections");

    const Reply keptOpen = Reply::ok("ok", "text/plain", Reply::Connection::KeepAlive);
    // A post never reuses a connection, even one the server keeps open.
    QTest::newRow("each post opens a new connection") << QByteArray("PP") << keptOpen << QList<int> { 1, 2 };
    QTest::newRow("gets reuse a connection kept open")
        << QByteArray("GGG") << keptOpen << QList<int> { 1, 1, 1 };
    // The post leaves connection 1 and opens 2. The following get reuses 2, since a post's
    // connection is itself kept.
    QTest::newRow("a post closes a kept connection")
        << QByteArray("GPG") << keptOpen << QList<int> { 1, 2, 2 };
    QTest::newRow("Connection: close is obeyed")
        << QByteArray("GG") << Reply::ok("ok", "text/plain", Reply::Connection::Close) << QList<int> { 1, 2 };
    // The server leaves the socket open, but an HTTP/1.0 answer without keep-alive makes the
    // client open a new connection.
    QTest::newRow("HTTP/1.0 answer closes unless it says keep-alive")
        << QByteArray("GG")
        << Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", Reply::Ending::KeepOpen)
        << QList<int> { 1, 2 };
    QTest::newRow("HTTP/1.0 answer with keep-alive is reused")
        << QByteArray("GG")
        << Reply::raw("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok",
               Reply::Ending::KeepOpen)
        << QList<int> { 1, 1 };
    // Without Content-Length the body runs until the server closes, so the next request needs a
    // new connection.
    QTest::newRow("body that ends with the connection")
        << QByteArray("GG") << Reply::raw("HTTP/1.1 200 OK\r\n\r\nok", Reply::Ending::Close)
        << QList<int> { 1, 2 };
}

void HttpClientTest::connectionUse()
{
    QFETCH(QByteArray, methods);
    QFETCH(Reply, reply);
    QFETCH(QList<int>, connections);

    LoopbackServer server;
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    HttpClient client;
    client.setLimits(patientLimits());

    // Each request runs under the bound, so a hang fails the row instead of stalling the run.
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
void HttpClientTest::droppedKeptConnectionIsReopened()
{
    // The answer says neither close nor keep-alive and has a length, yet the server closes
    // afterwards. The client therefore holds a dead connection, and the second get must notice
    // this and reconnect as connection 2.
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

void HttpClientTest::redirects_data()
{
    QTest::addColumn<QList<Reply>>("replies"); // in order; "{port}" stands for the server's port
    QTest::addColumn<QByteArray>("expected"); // the final body, or "<failed..." for a failure
    QTest::addColumn<QByteArrayList>("paths"); // the requests the server saw

    const Reply finalAnswer = Reply::ok("final", "text/plain");
    // The relative Location "b" resolves against /dir/a to /dir/b.
    QTest::newRow("302 with a relative Location") << QList<Reply> { Reply::redirect("b"),
        finalAnswer } << QByteArray("final") << QByteArrayList { "/dir/a", "/dir/b" };
    QTest::newRow("301 with an absolute Location")
        << QList<Reply> { Reply::redirect("http://127.0.0.1:{port}/other?x=1", 301), finalAnswer }
        << QByteArray("final") << QByteArrayList { "/dir/a", "/other" };
    QTest::newRow("307") << QList<Reply> { Reply::redirect("/b", 307), finalAnswer } << QByteArray("final")
                         << QByteArrayList { "/dir/a", "/b" };
    // A Location header is followed on a 200 and on a 304.
    QTest::newRow("a 200 with Location is followed")
        << QList<Reply> { Reply::response(200, "first", { { "Location", "/b" } }), finalAnswer }
        << QByteArray("final") << QByteArrayList { "/dir/a", "/b" };
    QTest::newRow("a 304 with Location is followed") << QList<Reply> { Reply::redirect("/b", 304),
        finalAnswer } << QByteArray("final") << QByteArrayList { "/dir/a", "/b" };
    // A 201 is returned as is, Location and all.
    QTest::newRow("a 201 with Location is not followed")
        << QList<Reply> { Reply::response(201, "created", { { "Location", "/b" } }), finalAnswer }
        << QByteArray("created") << QByteArrayList { "/dir/a" };
    QTest::newRow("a 302 without Location fails") << QList<Reply> { Reply::response(302, "nowhere"),
        finalAnswer } << QByteArray("<failed") << QByteArrayList { "/dir/a" };
    // An https target fails before any second request is sent.
    QTest::newRow("a redirect to https fails")
        << QList<Reply> { Reply::redirect("https://127.0.0.1:{port}/b"), finalAnswer }
        << QByteArray("<failed") << QByteArrayList { "/dir/a" };
    // The 404 at the end of the redirection chain makes the whole call fail.
    QTest::newRow("a redirect to a 404 fails")
        << QList<Reply> { Reply::redirect("/b"), Reply::response(404, "gone") } << QByteArray("<failed")
        << QByteArrayList { "/dir/a", "/b" };
}

void HttpClientTest::redirects()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArrayList, paths);

    LoopbackServer server;
    // The port is substituted before the replies are queued, because it exists only once the
    // server runs.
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

void HttpClientTest::redirectLimit_data()
{
    QTest::addColumn<int>("redirections");
    QTest::addColumn<bool>("succeeds");

    // 14 redirections need 15 requests in all and succeed. The 15th redirection is not followed,
    // so one call sends at most 15 requests.
    QTest::newRow("14 in a row are followed") << 14 << true;
    QTest::newRow("a 15th is not") << 15 << false;
}

void HttpClientTest::redirectLimit()
{
    QFETCH(int, redirections);
    QFETCH(bool, succeeds);

    LoopbackServer server;
    server.setHandler([redirections](const RecordedRequest &request) {
        // "/r7".mid(2) gives 7, so the reply redirects to /r8 until the step count is reached.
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
    // Success takes redirections + 1 requests, e.g. 14 + 1 = 15. Failure stops after 15 requests,
    // with the 15th answer's redirection left unfollowed.
    QCOMPARE(server.requests().size(), succeeds ? redirections + 1 : 15);
}

void HttpClientTest::cookiesGoBackToTheirHost()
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

    // The 302 to /login sets two cookies and is followed to /welcome, which is request 1 and
    // already carries both cookies.
    QCOMPARE(bodyOf(client.post(QUrl(server.url("/login")), "a=1")), QByteArray("ok"));
    QCOMPARE(bodyOf(client.get(QUrl(server.url("/feed.xml")))), QByteArray("ok"));
    QCOMPARE(bodyOf(client.post(QUrl(server.url("/corvane/main.php")), "a=2")), QByteArray("ok"));
    // The same server under another host name is another site to the cookies.
    const QString otherHost = QStringLiteral("http://localhost:%1/feed.xml").arg(server.port());
    QCOMPARE(bodyOf(client.get(QUrl(otherHost))), QByteArray("ok"));

    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 5);
    QVERIFY(!requests.at(0).hasHeader("Cookie"));
    // Requests 1–3 are /welcome, /feed.xml and /corvane/main.php. The cookies go out joined in the
    // order they were set.
    for (int i : { 1, 2, 3 })
        QCOMPARE(requests.at(i).header("Cookie"), QByteArray("session=abc; lang=cn"));
    QVERIFY(requests.at(2).raw.contains("\r\nCookie: session=abc; lang=cn\r\n\r\n")); // the last header
    QCOMPARE(requests.at(4).header("Host"), "localhost:" + QByteArray::number(server.port()));
    QVERIFY(!requests.at(4).hasHeader("Cookie"));
}

void HttpClientTest::failures_data()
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
    QTest::newRow("https address") << "https://127.0.0.1/x" << fine << 0;
    QTest::newRow("ftp address") << "ftp://127.0.0.1/x" << fine << 0;
    QTest::newRow("empty address") << "" << fine << 0;
    QTest::newRow("address without host") << "http:///x" << fine << 0;
}

void HttpClientTest::failures()
{
    QFETCH(QString, address);
    QFETCH(Reply, reply);
    QFETCH(int, idleMilliseconds);

    LoopbackServer server;
    server.setHandler([reply](const RecordedRequest &) { return reply; });
    // A server opened and destroyed inside the block leaves an address with nobody listening on
    // it.
    QString closedAddress;
    {
        LoopbackServer gone;
        closedAddress = gone.url("");
    }
    address.replace("{server}", server.url("")).replace("{closed}", closedAddress);
    HttpClient client;
    HttpLimits limits = patientLimits();
    // Both body caps are set to 256 KiB. The declared 99999999999 bytes exceed this before any
    // body is sent.
    limits.maxServiceBodyBytes = limits.maxFeedBodyBytes = 256 * 1024;
    if (idleMilliseconds > 0)
        limits.idleTimeout = std::chrono::milliseconds(idleMilliseconds);
    client.setLimits(limits);

    // Each address is tried with both a post and a get. Every attempt must fail and return within
    // the bound.
    for (const bool post : { true, false }) {
        const auto result = boundedCall(
            client, [&] { return post ? client.post(QUrl(address), "a=1") : client.get(QUrl(address)); });
        QVERIFY2(result, "the call hung");
        QVERIFY2(std::holds_alternative<HttpFailure>(*result), bodyOf(*result));
    }
}

void HttpClientTest::bodyCap_data()
{
    QTest::addColumn<int>("excess"); // body bytes beyond the cap
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("at the cap, with Content-Length") << 0 << true << true;
    QTest::newRow("one byte over, with Content-Length") << 1 << true << false;
    QTest::newRow("at the cap, ended by closing") << 0 << false << true;
    QTest::newRow("one byte over, ended by closing") << 1 << false << false;
}

void HttpClientTest::bodyCap()
{
    QFETCH(int, excess);
    QFETCH(bool, withLength);
    QFETCH(bool, succeeds);

    // The post cap is 5000 bytes and the feed cap 6000. A 5001-byte body therefore fails the post,
    // yet passes the get on the last line.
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

void HttpClientTest::abortEndsHangingRequest()
{
    LoopbackServer server;
    server.setHandler([](const RecordedRequest &) { return Reply::neverAnswer(); });
    HttpClient client;
    // Longer than the bound below, yet short enough that a broken abort()
    // still lets the test end.
    HttpLimits limits = patientLimits();
    // The idle time-out is callBound + 10 s, i.e. 30 s. Only abort() can end the call within the
    // 20 s wait, while a failing abort still ends by time-out.
    limits.idleTimeout = callBound + 10s;
    client.setLimits(limits);

    auto hanging = std::async(std::launch::async, [&] { return client.post(QUrl(server.url("/x")), "a=1"); });
    // Waiting until the server holds the request makes abort() land in the middle of the exchange,
    // not before it starts.
    QVERIFY(server.waitForRequests(1));
    client.abort();

    QVERIFY2(hanging.wait_for(callBound) == std::future_status::ready, "abort() did not end the exchange");
    QVERIFY(std::holds_alternative<HttpFailure>(hanging.get()));
    server.setHandler([](const RecordedRequest &) { return Reply::ok("ok"); });
    // After abort() the client stays aborted. The next get fails without connecting, so the server
    // counts only one connection.
    QVERIFY(std::holds_alternative<HttpFailure>(client.get(QUrl(server.url("/y")))));
    QCOMPARE(server.connectionCount(), 1);
}

void HttpClientTest::decodeBody_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray chineseUtf8 = u"中文博客"_qs.toUtf8();
    QTest::newRow("utf-8") << QByteArray("text/xml; charset=utf-8") << chineseUtf8 << u"中文博客"_qs;
    QTest::newRow("charset quoted, upper case, among other parameters")
        << QByteArray("text/html;format=x; Charset=\"UTF-8\"") << chineseUtf8 << u"中文博客"_qs;
    // A text type without a charset decodes byte by byte, so each UTF-8 byte becomes its own
    // character.
    QTest::newRow("text type without charset is ISO-8859-1")
        << QByteArray("text/xml") << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    QTest::newRow("no Content-Type is ISO-8859-1")
        << QByteArray() << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    QTest::newRow("other type without charset is ISO-8859-1")
        << QByteArray("application/xml") << QByteArray("caf\xe9") << u"café"_qs;
    QTest::newRow("gbk") << QByteArray("text/xml; charset=gbk") << QByteArray("\xd6\xd0\xce\xc4")
                         << u"中文"_qs;
    QTest::newRow("gb2312 label holding a GBK-only character")
        << QByteArray("text/xml; charset=GB2312") << QByteArray("\xd6\xd0\x81\x40") << u"中丂"_qs;
    QTest::newRow("big5") << QByteArray("text/plain; charset=big5") << QByteArray("\xa4\xa4\xa4\xe5")
                          << u"中文"_qs;
    QTest::newRow("unknown charset is ISO-8859-1")
        << QByteArray("text/xml; charset=x-klingon") << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    // The suffixed name matches no known charset, so ISO-8859-1 is used. Each of the two UTF-8
    // bytes becomes its own character.
    QTest::newRow("charset name carrying an iconv suffix is unknown")
        << QByteArray("text/xml; charset=utf-8//IGNORE") << QByteArray("caf\xc3\xa9") << u"cafÃ©"_qs;
    QTest::newRow("byte-order mark dropped")
        << QByteArray("text/xml; charset=utf-8") << QByteArray("\xef\xbb\xbf<r/>") << u"<r/>"_qs;
    // Only the first byte-order mark is removed. The second stays in the text as U+FEFF.
    QTest::newRow("only the first of two byte-order marks dropped")
        << QByteArray("text/xml; charset=utf-8") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf<r/>")
        << u"\uFEFF<r/>"_qs;
    // The mark is removed only when decoding as UTF-8. Under ISO-8859-1 its three bytes stay as
    // characters.
    QTest::newRow("byte-order mark in ISO-8859-1 is three characters")
        << QByteArray("text/xml") << QByteArray("\xef\xbb\xbf<r/>") << u"ï»¿<r/>"_qs;
    QTest::newRow("invalid utf-8 byte becomes U+FFFD") << QByteArray("text/xml; charset=utf-8")
                                                       << QByteArray("a\xff"
                                                                     "b")
                                                       << u"a\uFFFDb"_qs;
    // A multibyte character cut off at the end of the body becomes U+FFFD.
    QTest::newRow("gbk cut inside a character")
        << QByteArray("text/xml; charset=gbk") << QByteArray("\xd6\xd0\xce") << u"中\uFFFD"_qs;
}

void HttpClientTest::decodeBody()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // decodeBody is static and reads only the content type and body of the response it is given.
    QCOMPARE(HttpClient::decodeBody(HttpResponse { 200, contentType, body }), expected);
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
