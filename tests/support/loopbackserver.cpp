/*
 * Runs a test HTTP or HTTPS server on the listener's own thread, with one Session per accepted
 * connection. A Session gathers bytes until takeRequest yields a whole request, then State::answer
 * records it and asks the handler for a Reply. send waits out the Reply's delay and writes its
 * bytes, and afterSending picks by its Ending whether to read the next request, close, hold or
 * stream forever. Handler, greeting and the record are shared with the test thread under
 * State::mutex, while sessions and sockets are touched by the server thread only.
 */
#include "tests/support/loopbackserver.h"

#include "tests/support/loopbacklistener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// A request head larger than this is not something our client sends; the
// connection is dropped rather than buffered without end.
constexpr qsizetype maxRequestHeadBytes = 1024 * 1024;

// Unlisted codes still get a phrase, so 407 yields the status line "HTTP/1.1 407 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Takes one whole request (head and Content-Length body) off the front of
// received; nullopt while it is incomplete.
std::optional<RecordedRequest> takeRequest(QByteArray &received, int connection)
{
    // The head ends at the first blank line, so the body starts at headEnd + 4.
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;

    RecordedRequest request;
    request.connection = connection;
    // Splitting on '\n' leaves the '\r' on each line, which trimmed() removes from the request
    // line and from header values; a short request line leaves method, target or version empty
    // through value().
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.version = requestLine.value(2);
    qsizetype contentLength = 0;
    // Lines without a colon are skipped, every other header is kept in order, duplicates included,
    // and the last Content-Length wins; a value toLongLong cannot read counts as 0.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }

    // Example: headEnd 40 and Content-Length 5 give total 49; with 47 bytes received nothing is
    // removed and the next read appends, and bytes past 49 stay for a pipelined request.
    const qsizetype total = headEnd + 4 + contentLength;
    if (received.size() < total)
        return std::nullopt;
    request.raw = received.left(total);
    request.body = received.mid(headEnd + 4, contentLength);
    received.remove(0, total);
    return request;
}

} // namespace

// For "/rss?x=1" this gives "/rss"; a target without '?' is returned whole.
QByteArray RecordedRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// The first name matching without regard to case wins; an absent header and an empty value both
// give empty, which hasHeader tells apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Content-Length is always appended from the body size after the caller's headers, and
// Connection::Close adds "Connection: close" and makes the session close once the bytes are
// written.
Reply Reply::response(int status, const QByteArray &body, const HeaderList &headers, Connection connection)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (connection == Connection::Close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n" + body;
    return Reply { bytes, connection == Connection::Close ? Ending::Close : Ending::KeepOpen, {}, {} };
}

// An empty contentType leaves out the Content-Type header.
Reply Reply::ok(const QByteArray &body, const QByteArray &contentType, Connection connection)
{
    HeaderList headers;
    if (!contentType.isEmpty())
        headers.append({ "Content-Type", contentType });
    return response(200, body, headers, connection);
}

Reply Reply::redirect(const QByteArray &location, int status, Connection connection)
{
    return response(status, {}, { { "Location", location } }, connection);
}

Reply Reply::raw(const QByteArray &bytes, Ending ending)
{
    return Reply { bytes, ending, {}, {} };
}

// Nothing is written, and the Hold ending then reads and drops input until the connection ends.
Reply Reply::neverAnswer()
{
    return Reply { {}, Ending::Hold, {}, {} };
}

// The head has no Content-Length, so the body has no announced end: after "<rss>" the Stream
// ending repeats 64 KiB of 'x' until the connection fails.
Reply Reply::endlessBody()
{
    return Reply { "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<rss>",
        Ending::Stream, QByteArray(64 * 1024, 'x'), {} };
}

// Only the status line is sent, then a block of 256 filler lines of 112 bytes each, 28,672 bytes,
// is repeated with no blank line, so the head never ends.
Reply Reply::endlessHeader()
{
    QByteArray chunk;
    for (int i = 0; i < 256; ++i)
        chunk += "X-Filler: " + QByteArray(100, 'x') + "\r\n";
    return Reply { "HTTP/1.1 200 OK\r\n", Ending::Stream, chunk, {} };
}

// The head is written once, then the chunk again and again with the pause between writes.
Reply Reply::trickle(const QByteArray &head, const QByteArray &chunk, std::chrono::milliseconds pause)
{
    Reply reply { head, Ending::Stream, chunk, {} };
    reply.streamPause = pause;
    return reply;
}

// The head announces 1000 bytes of body but only "<rss><channel>" follows before the close.
Reply Reply::closeMidBody()
{
    return raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n<rss><channel>",
        Ending::Close);
}

// Inherits the acceptor, io context, thread and port this file uses.
struct LoopbackServer::State : LoopbackListener {
    std::unique_ptr<asio::ssl::context> tls; // set: the server speaks https

    // Touched by the server thread only.
    std::vector<std::weak_ptr<Session>> sessions;

    // Guards handler, greeting, requests and connections, which the test thread reads and sets.
    mutable std::mutex mutex;
    // Notified after each recorded request; waitForRequests waits on it.
    mutable std::condition_variable recorded;
    Handler handler;
    std::optional<Reply> greeting;
    QList<RecordedRequest> requests;
    int connections = 0;

    void closeEverything();
    Reply answer(const RecordedRequest &request);
};

// Each pending operation's handler holds a shared_ptr to its Session, so a session lives while any
// read, write or wait is outstanding; State keeps only weak_ptrs.
class LoopbackServer::Session : public std::enable_shared_from_this<Session> {
public:
    Session(State &state, tcp::socket socket, int id) : m_state(state), m_socket(std::move(socket)), m_id(id)
    {
    }

    void start();
    void readRequest();
    void close();

private:
    // A generic lambda is compiled for both stream types; the TLS stream is used once start has
    // set it up.
    template <typename Operation> void onStream(Operation operation)
    {
        if (m_tls)
            operation(*m_tls);
        else
            operation(m_socket);
    }
    void writeThen(const QByteArray &bytes, std::function<void()> next);
    void send(Reply reply);
    void afterSending(const Reply &reply);
    void discardUntilClosed();
    void streamForever(const QByteArray &chunk, std::chrono::milliseconds pause);

    State &m_state;
    tcp::socket m_socket;
    // Wraps a reference to m_socket, so closing the socket also ends the TLS stream.
    std::optional<asio::ssl::stream<tcp::socket &>> m_tls;
    // One timer serves reply delays and stream pauses; close cancels it, so a pending wait ends
    // with an error and goes no further.
    asio::steady_timer m_timer { m_socket.get_executor() };
    int m_id;
    // Bytes read but not yet taken by takeRequest; may hold the start of the next request.
    QByteArray m_received;
    std::array<char, 16 * 1024> m_chunk {};
    // Keeps the bytes being written alive until async_write completes; each write is chained after
    // the last, so one buffer suffices.
    QByteArray m_outgoing;
};

// Runs on the server thread; closing the acceptor stops new sessions, and sessions already
// destroyed fail to lock and are skipped.
void LoopbackServer::State::closeEverything()
{
    error_code ignored;
    acceptor.close(ignored);
    for (const auto &weak : sessions) {
        if (const auto session = weak.lock())
            session->close();
    }
}

// The request is recorded before the handler runs, so waiters wake even if it throws; the handler
// is copied under the lock and called outside it, so a slow handler never blocks the test thread's
// calls.
Reply LoopbackServer::State::answer(const RecordedRequest &request)
{
    Handler current;
    {
        std::lock_guard lock(mutex);
        requests.append(request);
        current = handler;
    }
    recorded.notify_all();
    try {
        return current ? current(request) : Reply::response(404, "no handler");
    } catch (const std::exception &error) {
        return Reply::response(500, error.what());
    } catch (...) {
        return Reply::response(500, "the handler failed");
    }
}

void LoopbackServer::Session::readRequest()
{
    // A complete request already buffered is answered without reading; for KeepOpen, afterSending
    // comes back here, so each reply is sent before the next request is parsed.
    if (auto request = takeRequest(m_received, m_id)) {
        if (m_tls) {
            // serverName is set only on TLS connections where the client sent a name.
            if (const char *name = SSL_get_servername(m_tls->native_handle(), TLSEXT_NAMETYPE_host_name))
                request->serverName = name;
        }
        send(m_state.answer(*request));
        return;
    }
    // Checked only when no whole request could be taken, so more than 1 MiB without a complete
    // request closes the connection.
    if (m_received.size() > maxRequestHeadBytes) {
        close();
        return;
    }
    onStream([this](auto &stream) {
        stream.async_read_some(
            asio::buffer(m_chunk), [self = shared_from_this()](const error_code &error, std::size_t count) {
                // Any read error, including the client closing, ends the session.
                if (error) {
                    self->close();
                    return;
                }
                self->m_received.append(self->m_chunk.data(), static_cast<qsizetype>(count));
                self->readRequest();
            });
    });
}

// A greeting takes priority over TLS: it is sent on the raw socket, and with KeepOpen the session
// then reads plain requests even on a TLS server.
void LoopbackServer::Session::start()
{
    std::optional<Reply> greeting;
    {
        std::lock_guard lock(m_state.mutex);
        greeting = m_state.greeting;
    }
    if (greeting) {
        send(*greeting);
        return;
    }
    if (!m_state.tls) {
        readRequest();
        return;
    }
    m_tls.emplace(m_socket, *m_state.tls);
    m_tls->async_handshake(
        asio::ssl::stream_base::server, [self = shared_from_this()](const error_code &error) {
            if (error)
                self->close();
            else
                self->readRequest();
        });
}

void LoopbackServer::Session::writeThen(const QByteArray &bytes, std::function<void()> next)
{
    // m_outgoing is replaced here, so next is the only point at which another write may begin.
    m_outgoing = bytes;
    onStream([&](auto &stream) {
        asio::async_write(stream,
            asio::buffer(m_outgoing.constData(), static_cast<std::size_t>(m_outgoing.size())),
            [self = shared_from_this(), next = std::move(next)](const error_code &error, std::size_t) {
                if (error)
                    self->close();
                else
                    next();
            });
    });
}

void LoopbackServer::Session::close()
{
    error_code ignored;
    m_timer.cancel();
    // Never a close_notify: a plain TCP close is what the client must cope
    // with.
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void LoopbackServer::Session::send(Reply reply)
{
    // The reply waits on m_timer and comes back with its delay zeroed, so the second pass writes;
    // if close cancels the timer nothing is sent.
    if (reply.delay.count() > 0) {
        m_timer.expires_after(reply.delay);
        reply.delay = {};
        m_timer.async_wait([self = shared_from_this(), reply](const error_code &error) {
            if (!error)
                self->send(reply);
        });
        return;
    }
    // OpenSSL renegotiation exists only below TLS 1.3, which is why tlsPeer caps the renegotiating
    // kind at TLS 1.2.
    if (reply.renegotiateFirst && m_tls)
        SSL_renegotiate(m_tls->native_handle());
    // The reply is copied into the handler so afterSending can read its ending once the write
    // completes.
    writeThen(reply.bytes, [self = shared_from_this(), reply] { self->afterSending(reply); });
}

void LoopbackServer::Session::afterSending(const Reply &reply)
{
    switch (reply.ending) {
    case Reply::Ending::KeepOpen:
        readRequest();
        return;
    case Reply::Ending::Close: {
        // Shut the sending side first so the client reads every byte before
        // it sees the end.
        error_code ignored;
        // The FIN goes out behind the written bytes before the socket closes.
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        close();
        return;
    }
    case Reply::Ending::Hold:
        discardUntilClosed();
        return;
    case Reply::Ending::Stream:
        // An empty streamChunk falls back to 1 KiB of 'x'.
        streamForever(
            reply.streamChunk.isEmpty() ? QByteArray(1024, 'x') : reply.streamChunk, reply.streamPause);
        return;
    }
}

// Keeps the connection open and the client's input drained until a read fails or close runs.
void LoopbackServer::Session::discardUntilClosed()
{
    onStream([this](auto &stream) {
        stream.async_read_some(
            asio::buffer(m_chunk), [self = shared_from_this()](const error_code &error, std::size_t) {
                if (error)
                    self->close();
                else
                    self->discardUntilClosed();
            });
    });
}

// Each write follows the last; a zero pause writes back to back, otherwise the timer waits, and
// the loop ends only when a write fails or close cancels the timer.
void LoopbackServer::Session::streamForever(const QByteArray &chunk, std::chrono::milliseconds pause)
{
    writeThen(chunk, [self = shared_from_this(), chunk, pause] {
        if (pause.count() == 0) {
            self->streamForever(chunk, pause);
            return;
        }
        self->m_timer.expires_after(pause);
        self->m_timer.async_wait([self, chunk, pause](const error_code &error) {
            if (!error)
                self->streamForever(chunk, pause);
        });
    });
}

// The PEM chain and key are loaded before listening, and asio throws if either is rejected;
// newestTls false caps the server at TLS 1.2.
LoopbackServer::LoopbackServer(const TlsIdentity &identity, bool newestTls)
    : m_state(std::make_unique<State>())
{
    const auto bytes = [](const QByteArray &pem) {
        return asio::buffer(pem.constData(), static_cast<std::size_t>(pem.size()));
    };
    m_state->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    m_state->tls->use_certificate_chain(bytes(identity.certificateChain));
    m_state->tls->use_private_key(bytes(identity.privateKey), asio::ssl::context::pem);
    if (!newestTls)
        SSL_CTX_set_max_proto_version(m_state->tls->native_handle(), TLS1_2_VERSION);
    startListening();
}

LoopbackServer::LoopbackServer() : m_state(std::make_unique<State>())
{
    startListening();
}

// Both constructors call this last, after any TLS context is set, since each Session reads
// State::tls when it starts.
void LoopbackServer::startListening()
{
    State &state = *m_state;
    state.startServing("loopback server", [&state] { acceptSessions<Session>(state); });
}

// Closing is posted so it runs on the server thread that owns the sessions; after io.stop the join
// ensures no handler runs once State is destroyed.
LoopbackServer::~LoopbackServer()
{
    State &state = *m_state;
    asio::post(state.io, [&state] {
        state.closeEverything();
        state.io.stop();
    });
    state.thread.join();
}

quint16 LoopbackServer::port() const
{
    return m_state->port;
}

QByteArray LoopbackServer::hostAndPort() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

QString LoopbackServer::url(const QString &pathAndQuery) const
{
    return (m_state->tls ? QStringLiteral("https://") : QStringLiteral("http://"))
        + QString::fromLatin1(hostAndPort()) + pathAndQuery;
}

// Applies to connections started afterwards, since start copies the greeting under the lock.
void LoopbackServer::setGreeting(const Reply &greeting)
{
    std::lock_guard lock(m_state->mutex);
    m_state->greeting = greeting;
}

void LoopbackServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

// The first route whose path equals the request path without its query wins; unmatched paths get a
// 404 that names the path.
void LoopbackServer::setRoutes(const QList<std::pair<QByteArray, Reply>> &routes)
{
    setHandler([routes](const RecordedRequest &request) {
        for (const auto &[path, reply] : routes) {
            if (path == request.path())
                return reply;
        }
        return Reply::response(404, "no route for " + request.path());
    });
}

void LoopbackServer::setReplies(const QList<Reply> &replies)
{
    // The counter lives behind a shared_ptr because answer copies the handler for each request,
    // and a counter captured by value would be copied with it and reset each time.
    auto next = std::make_shared<qsizetype>(0);
    setHandler([replies, next](const RecordedRequest &) {
        // Replies go out in order, one per request across all connections; after the last comes
        // 500.
        if (*next < replies.size())
            return replies.at((*next)++);
        return Reply::response(500, "no more replies");
    });
}

QList<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

// The connection count is left as it is.
void LoopbackServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

// True as soon as at least count requests are recorded since the last clear, at once if already
// so; false when the limit passes.
bool LoopbackServer::waitForRequests(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->recorded.wait_for(lock, limit, [&] { return m_state->requests.size() >= count; });
}

std::unique_ptr<LoopbackServer> tlsPeer(const TestCertificates &certificates, QStringView kind)
{
    const QStringList names { QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1") };
    if (kind == u"trusted")
        return std::make_unique<LoopbackServer>(certificates.issue(names));
    if (kind == u"renegotiating")
        return std::make_unique<LoopbackServer>(certificates.issue(names), false);
    if (kind == u"otherName")
        return std::make_unique<LoopbackServer>(certificates.issue({ QStringLiteral("DNS:feeds.example") }));
    if (kind == u"expired")
        return std::make_unique<LoopbackServer>(
            certificates.issue(names, TestCertificates::Validity::Expired));
    if (kind == u"selfSigned")
        return std::make_unique<LoopbackServer>(certificates.selfSigned(names));

    // The start of a ServerHello: its record announces 122 bytes and brings 16.
    const QByteArray serverHelloCutShort
        = QByteArray::fromHex("160303007a020000760303") + QByteArray(10, '\x5a');
    // Each greeting is sent as soon as the connection is accepted, before anything is read; plain
    // has none and answers through the handler.
    std::optional<Reply> greeting;
    if (kind == u"silent")
        greeting = Reply::neverAnswer();
    else if (kind == u"cutMidway")
        greeting = Reply::raw(serverHelloCutShort, Reply::Ending::Close);
    else if (kind == u"stalledMidway")
        greeting = Reply::raw(serverHelloCutShort, Reply::Ending::Hold);
    else if (kind == u"garbage")
        greeting = Reply::raw("SSH-2.0-OpenSSH_9.2\r\n" + QByteArray(300, '\x17'), Reply::Ending::Close);
    else if (kind == u"plainAnswering")
        greeting = Reply::response(400, "The plain HTTP request was sent to HTTPS port");
    else if (kind != u"plain")
        return nullptr;
    // This server has no TLS, so a client's handshake meets the greeting bytes or a plain HTTP
    // server.
    auto peer = std::make_unique<LoopbackServer>();
    if (greeting)
        peer->setGreeting(*greeting);
    return peer;
}
