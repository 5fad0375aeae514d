#pragma once

// A real HTTP server on 127.0.0.1 for tests: it listens on an ephemeral port
// from construction, serves on a thread of its own, records every request byte
// for byte (and the connection it came on), and answers each request with the
// Reply that a handler returns. The replies are raw bytes, so a test can send
// exactly the answer it wants, broken ones included.
//
//     LoopbackServer server;
//     server.setRoutes({
//         {"/corvane/main.php", Reply::ok("<r><ok>hello</ok></r>")},
//         {"/feed.xml", Reply::redirect("/moved.xml")},
//     });                                          // anything else: 404
//     qputenv("CORVANE_SERVICE_HOST", server.hostAndPort());
//     ... run the code under test against server.url("/feed.xml") ...
//     QCOMPARE(server.requests().at(0).body, QByteArray("action=account&account=abc"));
//
// Or a handler of one's own. It runs on the server's thread, one request at a
// time, so it should answer at once; Reply::delay makes a slow answer.
//
//     server.setHandler([](const RecordedRequest &request) {
//         return request.path() == "/slow" ? Reply::neverAnswer() : Reply::ok("fine", "text/plain");
//     });
//
// Or a fixed sequence: server.setReplies({Reply::redirect("/b"), Reply::ok("x")});
//
// How a connection goes on after a reply is part of the reply (Ending): kept
// open for the next request, closed, held silent, or fed bytes without end.
//
// Given a TlsIdentity the server speaks https: it completes a TLS handshake
// on each connection before it reads the request, url() says "https://", and
// a reply that ends with Close closes the TCP connection without a TLS
// close_notify, as many real servers do. setGreeting() makes every
// connection get fixed bytes at once instead (garbage, part of a handshake,
// an HTTP answer before any request), for the faults of the handshake.
// The destructor closes every connection and stops the thread, also while a
// client is still waiting on one of them.

#include "tests/support/testcertificates.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

struct RecordedRequest {
    int connection = 0; // 1 for the first connection the server accepted, 2 for the next...
    QByteArray raw; // the whole request as received: request line, headers, blank line, body
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QByteArray version;
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order received, values trimmed
    QByteArray body;
    QByteArray serverName; // over TLS: the host name the client sent with SNI, if any

    QByteArray path() const; // target without the query
    QByteArray header(const QByteArray &name) const; // first value, name case-insensitive; empty if absent
    bool hasHeader(const QByteArray &name) const;
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct Reply {
    enum class Ending {
        KeepOpen, // wait for the next request on the same connection
        Close, // close the connection once the bytes are out
        Hold, // say nothing more; keep the connection until the client leaves
        Stream, // write streamChunk again and again until the client leaves
    };
    enum class Connection { Close, KeepAlive };

    QByteArray bytes; // written as they stand
    Ending ending = Ending::Close;
    QByteArray streamChunk;
    std::chrono::milliseconds delay { 0 }; // wait before writing anything
    std::chrono::milliseconds streamPause { 0 }; // Stream: wait between two chunks
    // Over TLS 1.2: ask the client for a new handshake before the bytes.
    bool renegotiateFirst = false;

    // "HTTP/1.1 <status> <reason>", the headers given, Content-Length, and
    // "Connection: close" (ending Close) unless KeepAlive (ending KeepOpen).
    static Reply response(int status, const QByteArray &body, const HeaderList &headers = {},
        Connection connection = Connection::Close);
    static Reply ok(const QByteArray &body, const QByteArray &contentType = "text/xml; charset=utf-8",
        Connection connection = Connection::Close);
    static Reply redirect(
        const QByteArray &location, int status = 302, Connection connection = Connection::Close);
    static Reply raw(const QByteArray &bytes, Ending ending = Ending::Close);

    // The fault cases: accept the request and never answer; a 200 whose body
    // never ends; a header that never ends; a 200 that promises more body
    // than it sends before closing.
    static Reply neverAnswer();
    static Reply endlessBody();
    static Reply endlessHeader();
    static Reply closeMidBody();
    // The head and then the chunk again and again, pause apart: a server that
    // never falls silent for long yet never finishes.
    static Reply trickle(const QByteArray &head, const QByteArray &chunk, std::chrono::milliseconds pause);
};

// So that replies can be columns of QtTest data tables.
Q_DECLARE_METATYPE(Reply)

class LoopbackServer {
public:
    using Handler = std::function<Reply(const RecordedRequest &)>;

    LoopbackServer(); // listening at once; throws std::runtime_error when it cannot
    // The same, speaking https; TLS 1.2 at most when newest is false (the
    // last version that has renegotiation).
    explicit LoopbackServer(const TlsIdentity &identity, bool newestTls = true);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    quint16 port() const;
    QByteArray hostAndPort() const; // "127.0.0.1:<port>"
    // "http://127.0.0.1:<port>" + pathAndQuery, "https://" for a TLS server
    QString url(const QString &pathAndQuery = "/") const;

    // Replaces how requests are answered from now on. The default answers 404.
    void setHandler(Handler handler);
    // By path (the target without query); 404 for any other path.
    void setRoutes(const QList<std::pair<QByteArray, Reply>> &routes);
    // In order, one per request; 500 once they are used up.
    void setReplies(const QList<Reply> &replies);
    // What every new connection gets at once, before any handshake or
    // request; its ending says what follows. Reply::neverAnswer() is a
    // server that accepts and then says nothing.
    void setGreeting(const Reply &greeting);

    QList<RecordedRequest> requests() const;
    int connectionCount() const; // connections accepted so far
    void clearRequests();

    // Waits until at least count requests have been recorded; false on time-out.
    bool waitForRequests(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void startListening();

    struct State;
    class Session;
    std::unique_ptr<State> m_state;
};

// An https peer as a test case names it, for the faults of TLS:
// - "trusted": a certificate for localhost and 127.0.0.1 from the test
//   authority; "renegotiating": the same, TLS 1.2 at most;
// - "otherName", "expired", "selfSigned": a certificate that must be refused;
// - "silent", "cutMidway", "stalledMidway", "garbage": each connection gets
//   nothing, the start of a ServerHello and a close, the same start and then
//   silence, bytes that are no TLS at all;
// - "plain": a plain HTTP server; "plainAnswering": one that answers before
//   the request, as web servers do to a TLS hello on their HTTP port.
// Null for a name it does not know.
std::unique_ptr<LoopbackServer> tlsPeer(const TestCertificates &certificates, QStringView kind);
