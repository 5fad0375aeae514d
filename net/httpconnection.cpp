#include "net/httpconnection.h"

#include "net/answerhead.h"
#include "net/namelookup.h"
#include "net/numericaddress.h"
#include "net/proxytunnel.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// No answer of the service or of a feed server needs more; a server that
// keeps sending header lines is cut off here.
constexpr std::uint32_t maxHeaderBytes = 64 * 1024;

constexpr std::size_t readChunkBytes = 16 * 1024;

// How long a connection attempt has to itself before the next address is
// tried beside it (RFC 8305 section 5 recommends 250 ms): long enough for a
// working route to answer first, short enough that a route that swallows
// packets costs little.
constexpr std::chrono::milliseconds nextAttemptDelay { 250 };

// Servers send one 100 Continue or a 103 Early Hints or two; one that keeps
// sending interim answers is not going to send a final one.
constexpr int maxInterimAnswers = 20;

HttpClock::duration stepLimit(std::chrono::milliseconds step, HttpClock::time_point deadline)
{
    return std::min<HttpClock::duration>(step, deadline - HttpClock::now());
}

QString describeWait(const char *step, const error_code &error, HttpClock::time_point deadline)
{
    if (error == asio::error::timed_out && HttpClock::now() >= deadline)
        return QStringLiteral("%1: the exchange ran past its deadline").arg(QLatin1String(step));
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromStdString(error.message()));
}

QString describe(const char *step, const error_code &error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromStdString(error.message()));
}

QByteArray toQByteArray(boost::beast::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A body read straight into the QByteArray the answer hands on, so that a
// large feed is not copied out of a std::string once it is in. The parser
// has checked the announced length against the body limit before init.
struct ByteArrayBody {
    using value_type = QByteArray;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : m_body(body)
        {
        }

        void init(const boost::optional<std::uint64_t> &length, error_code &error)
        {
            if (length) {
                if (*length > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 2)) {
                    error = http::error::buffer_overflow;
                    return;
                }
                m_body.reserve(static_cast<qsizetype>(*length));
            }
            error = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence &buffers, error_code &error)
        {
            std::size_t added = 0;
            for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
                m_body.append(
                    static_cast<const char *>(buffer.data()), static_cast<qsizetype>(buffer.size()));
                added += buffer.size();
            }
            error = {};
            return added;
        }

        void finish(error_code &error) { error = {}; }

    private:
        value_type &m_body;
    };
};

// The first value of a field, as received.
QByteArray firstValue(const http::fields &fields, http::field name)
{
    const auto found = fields.find(name);
    return found == fields.end() ? QByteArray() : toQByteArray(found->value());
}

// Every value of a field, in order, joined as one list (RFC 9110 section 5.3).
QByteArray joinedValues(const http::fields &fields, http::field name)
{
    QByteArray joined;
    const auto [first, last] = fields.equal_range(name);
    for (auto field = first; field != last; ++field) {
        if (!joined.isEmpty())
            joined += ", ";
        joined += toQByteArray(field->value());
    }
    return joined;
}

HttpCacheFields cacheFieldsOf(const http::fields &fields)
{
    HttpCacheFields cache;
    cache.etag = firstValue(fields, http::field::etag);
    cache.lastModified = firstValue(fields, http::field::last_modified);
    cache.cacheControl = joinedValues(fields, http::field::cache_control);
    cache.expires = firstValue(fields, http::field::expires);
    cache.date = firstValue(fields, http::field::date);
    cache.retryAfter = firstValue(fields, http::field::retry_after);
    return cache;
}

// The fields the client acts on, and the body, which is moved out.
HttpAnswer answerOf(http::response<ByteArrayBody> &message)
{
    HttpAnswer answer;
    answer.status = static_cast<int>(message.result_int());
    if (const auto found = message.find(http::field::content_type); found != message.end())
        answer.contentType = toQByteArray(found->value());
    if (const auto found = message.find(http::field::content_encoding); found != message.end())
        answer.contentEncoding = toQByteArray(found->value());
    if (const auto found = message.find(http::field::location); found != message.end())
        answer.location = toQByteArray(found->value());
    for (const auto &field : message) {
        if (field.name() == http::field::set_cookie || field.name() == http::field::set_cookie2)
            answer.setCookieValues += toQByteArray(field.value());
    }
    answer.cache = cacheFieldsOf(message);
    answer.body = std::move(message.body());
    return answer;
}

} // namespace

// What one wait has seen so far. Handlers share it rather than point into
// the waiting frame, because a resolution that runs out of time is left
// behind and completes during a later wait.
struct HttpConnection::WaitState {
    std::optional<error_code> outcome;
    bool expired = false;
    bool over = false; // the wait has returned; late handlers do nothing
};

// Records how an operation ended and stops the timer that guards it, so that
// the wait ends as soon as the operation is over.
class HttpConnection::Completion {
public:
    Completion(std::shared_ptr<WaitState> state, asio::steady_timer &timer)
        : m_state(std::move(state)), m_timer(&timer)
    {
    }
    void operator()(const error_code &error) const
    {
        if (m_state->over)
            return;
        m_state->outcome = error;
        m_timer->cancel();
    }

private:
    std::shared_ptr<WaitState> m_state;
    asio::steady_timer *m_timer;
};

HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() = default;

void HttpConnection::abort()
{
    m_aborted.store(true);
    m_io.stop();
}

bool HttpConnection::isOpenTo(const HttpAddress &address, const std::optional<ProxyServer> &proxy) const
{
    return m_socket.is_open() && m_origin == address.origin && m_proxy == proxy;
}

void HttpConnection::close()
{
    // No close_notify: the peer learns nothing from it that the closed
    // socket does not tell, and sending it could wait on a stalled peer.
    m_tls.reset();
    error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_buffer.clear();
    m_origin = {};
    m_proxy.reset();
}

template <typename Operation> void HttpConnection::onStream(Operation operation)
{
    if (m_tls)
        operation(*m_tls);
    else
        operation(m_socket);
}

// Starts one operation and runs the io_context on the calling thread until it
// is over, its time is up, or abort() stops the io_context. When time is up
// the socket is closed, which completes a socket operation at once. An
// operation cut short by
// abort() is never resumed: the io_context is not run again, so its handler,
// which may refer to the caller's frame, never runs.
template <typename Start>
error_code HttpConnection::await(std::chrono::steady_clock::duration limit, Start start)
{
    // restart() comes before the check so that an abort() landing between the
    // two still stops the loop below.
    m_io.restart();
    if (m_aborted.load())
        return asio::error::operation_aborted;

    const auto state = std::make_shared<WaitState>();
    m_timer.expires_after(limit);
    m_timer.async_wait([this, state](const error_code &error) {
        if (error || state->over || state->outcome)
            return; // cancelled, or the operation finished in time
        state->expired = true;
        error_code ignored;
        m_socket.close(ignored);
    });
    start(Completion(state, m_timer));

    while (!state->outcome && !m_aborted.load()) {
        if (m_io.run_one() == 0)
            break; // stopped by abort()
    }
    state->over = true;

    if (m_aborted.load() || !(state->outcome || state->expired))
        return asio::error::operation_aborted;
    if (state->expired)
        return asio::error::timed_out;
    return *state->outcome;
}

// The waits of a proxy handshake on the plain socket, each bounded by the
// connect limit.
class HttpConnection::HandshakeStream : public ProxyStream {
public:
    HandshakeStream(HttpConnection &connection, HttpClock::time_point connectDeadline, QString peer)
        : m_connection(connection), m_deadline(connectDeadline), m_peer(std::move(peer))
    {
    }

    std::optional<QString> write(const QByteArray &bytes) override
    {
        const error_code error = m_connection.await(left(), [&](Completion done) {
            asio::async_write(m_connection.m_socket,
                asio::buffer(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                [done](const error_code &error, std::size_t) { done(error); });
        });
        return failed("cannot write to", error);
    }

    std::optional<QString> readExactly(QByteArray &into, std::size_t count) override
    {
        const qsizetype start = into.size();
        into.resize(start + static_cast<qsizetype>(count));
        const error_code error = m_connection.await(left(), [&](Completion done) {
            asio::async_read(m_connection.m_socket, asio::buffer(into.data() + start, count),
                [done](const error_code &error, std::size_t) { done(error); });
        });
        return failed("no complete answer from", error);
    }

    std::optional<QString> readSome(QByteArray &into) override
    {
        std::array<char, 1024> chunk {};
        const auto count = std::make_shared<std::size_t>(0);
        const error_code error = m_connection.await(left(), [&](Completion done) {
            m_connection.m_socket.async_read_some(
                asio::buffer(chunk), [done, count](const error_code &error, std::size_t read) {
                    *count = read;
                    done(error);
                });
        });
        into.append(chunk.data(), static_cast<qsizetype>(*count));
        return failed("no complete answer from", error);
    }

private:
    HttpClock::duration left() const { return m_deadline - HttpClock::now(); }

    std::optional<QString> failed(const char *step, const error_code &error) const
    {
        if (!error)
            return std::nullopt;
        return QStringLiteral("%1 the proxy %2: %3")
            .arg(QLatin1String(step), m_peer, QString::fromStdString(error.message()));
    }

    HttpConnection &m_connection;
    HttpClock::time_point m_deadline;
    QString m_peer;
};

// The lookup runs on a thread of its own (namelookup.h), so that one given up
// on holds up neither the next request nor the client's end.
std::variant<std::vector<asio::ip::address>, QString> HttpConnection::lookUp(
    const QByteArray &host, HttpClock::time_point connectDeadline)
{
    m_io.restart();
    if (m_aborted.load())
        return describe("cannot resolve the host", asio::error::operation_aborted);
    const auto busy = asio::make_work_guard(m_io);
    const std::shared_ptr<PendingNameLookup> lookup = PendingNameLookup::start(host, m_io.get_executor());
    if (!lookup)
        return QStringLiteral("cannot resolve the host: too many earlier lookups still hang");
    while (!lookup->done()) {
        if (m_aborted.load() || HttpClock::now() >= connectDeadline) {
            lookup->abandon();
            return describe("cannot resolve the host",
                m_aborted.load() ? asio::error::operation_aborted : asio::error::timed_out);
        }
        m_io.run_one_until(connectDeadline);
    }
    std::variant<std::vector<asio::ip::address>, QString> found = lookup->result();
    if (const auto *addresses = std::get_if<std::vector<asio::ip::address>>(&found);
        addresses && addresses->empty())
        return QStringLiteral("cannot resolve the host: no address");
    return found;
}

// The attempts of one race and how each ended; shared with their handlers,
// which may run after the race is decided.
namespace {
struct ConnectionRace {
    std::vector<std::unique_ptr<tcp::socket>> sockets;
    std::vector<std::optional<error_code>> outcomes;
};
} // namespace

// Connects to the first candidate that answers. Each attempt gets
// nextAttemptDelay to itself, or less when it fails sooner; the attempts
// before it keep going, and the first to connect wins. All of it within the
// connect deadline.
std::optional<QString> HttpConnection::connectFirst(
    const std::vector<tcp::endpoint> &candidates, HttpClock::time_point connectDeadline)
{
    m_io.restart();
    if (m_aborted.load())
        return describe("cannot connect", asio::error::operation_aborted);
    const auto busy = asio::make_work_guard(m_io);
    const auto race = std::make_shared<ConnectionRace>();
    race->sockets.reserve(candidates.size());
    race->outcomes.reserve(candidates.size());

    std::optional<std::size_t> winner;
    error_code lastError = asio::error::host_unreachable;
    auto nextAttempt = HttpClock::now();
    for (;;) {
        std::size_t failures = 0;
        for (std::size_t i = 0; i < race->outcomes.size() && !winner; ++i) {
            if (!race->outcomes[i])
                continue;
            if (!*race->outcomes[i]) {
                winner = i;
            } else {
                ++failures;
                lastError = *race->outcomes[i];
            }
        }
        if (winner || m_aborted.load())
            break;
        const std::size_t started = race->sockets.size();
        const bool latestFailed = started > 0 && race->outcomes[started - 1].has_value();
        const auto now = HttpClock::now();
        if (started < candidates.size() && (started == 0 || latestFailed || now >= nextAttempt)) {
            race->sockets.push_back(std::make_unique<tcp::socket>(m_io));
            race->outcomes.emplace_back();
            race->sockets.back()->async_connect(candidates[started],
                [race, started](const error_code &error) { race->outcomes[started] = error; });
            nextAttempt = now + nextAttemptDelay;
            continue;
        }
        if (failures == started && started == candidates.size())
            break;
        if (now >= connectDeadline) {
            lastError = asio::error::timed_out;
            break;
        }
        m_io.run_one_until(
            started < candidates.size() ? std::min(nextAttempt, connectDeadline) : connectDeadline);
    }

    // The attempts that lost are closed, which completes them at once; their
    // handlers run here, so that none is left for a later wait.
    error_code ignored;
    for (std::size_t i = 0; i < race->sockets.size(); ++i)
        if (i != winner)
            race->sockets[i]->close(ignored);
    const auto drainDeadline = HttpClock::now() + std::chrono::seconds(1);
    const auto allEnded = [&] {
        return std::all_of(race->outcomes.begin(), race->outcomes.end(),
            [](const std::optional<error_code> &outcome) { return outcome.has_value(); });
    };
    while (!m_aborted.load() && !allEnded() && HttpClock::now() < drainDeadline)
        m_io.run_one_until(drainDeadline);

    if (m_aborted.load())
        return describe("cannot connect", asio::error::operation_aborted);
    if (!winner)
        return describe("cannot connect", lastError);
    m_socket = std::move(*race->sockets[*winner]);
    return std::nullopt;
}

std::optional<QString> HttpConnection::connectTcp(
    const QByteArray &host, quint16 port, HttpClock::time_point connectDeadline)
{
    std::vector<asio::ip::address> addresses;
    if (const std::optional<asio::ip::address> numeric = numericAddress(host)) {
        addresses.push_back(*numeric);
    } else {
        auto found = lookUp(host, connectDeadline);
        if (const auto *problem = std::get_if<QString>(&found))
            return *problem;
        if (const auto *resolved = std::get_if<std::vector<asio::ip::address>>(&found))
            addresses = interleaveByFamily(*resolved);
    }
    std::vector<tcp::endpoint> candidates;
    for (const auto &address : addresses)
        candidates.emplace_back(address, port);
    return connectFirst(candidates, connectDeadline);
}

// The proxy is reached; its handshake opens the way to the address, except
// for plain http through an HTTP proxy, which needs none.
std::optional<QString> HttpConnection::throughProxy(
    const HttpAddress &address, const ProxyServer &proxy, HttpClock::time_point connectDeadline)
{
    HandshakeStream stream(*this, connectDeadline, QString::fromLatin1(proxy.shown()));
    switch (proxy.kind) {
    case ProxyServer::Kind::Http:
        return address.usesTls() ? openHttpTunnel(stream, proxy, address) : std::nullopt;
    case ProxyServer::Kind::Socks5Hostname: {
        // The proxy resolves the name; an address written as numbers goes
        // as numbers all the same.
        const QByteArray host = address.host();
        if (const std::optional<asio::ip::address> numeric = numericAddress(host))
            return openSocksTunnel(stream, proxy, *numeric, address.port());
        return openSocksTunnel(stream, proxy, host, address.port());
    }
    case ProxyServer::Kind::Socks5: {
        const QByteArray host = address.host();
        std::optional<asio::ip::address> destination = numericAddress(host);
        if (!destination) {
            auto found = lookUp(host, connectDeadline);
            if (const auto *problem = std::get_if<QString>(&found))
                return *problem;
            const auto *addresses = std::get_if<std::vector<asio::ip::address>>(&found);
            if (!addresses || addresses->empty())
                return QStringLiteral("cannot resolve the host: no address");
            // One address goes to the proxy and there is no second try;
            // IPv4 is the one every SOCKS proxy can reach.
            const auto v4 = std::find_if(
                addresses->begin(), addresses->end(), [](const asio::ip::address &a) { return a.is_v4(); });
            destination = v4 != addresses->end() ? *v4 : addresses->front();
        }
        return openSocksTunnel(stream, proxy, *destination, address.port());
    }
    }
    return QStringLiteral("unknown kind of proxy");
}

std::optional<QString> HttpConnection::open(const HttpAddress &address,
    const std::optional<ProxyServer> &proxy, std::chrono::milliseconds connectTimeout,
    HttpClock::time_point deadline)
{
    close();
    const auto connectDeadline = std::min(HttpClock::now() + connectTimeout, deadline);
    const QByteArray host = address.host();

    if (proxy) {
        if (auto problem = connectTcp(proxy->host, proxy->port, connectDeadline)) {
            close();
            return QStringLiteral("proxy %1: %2").arg(QString::fromLatin1(proxy->shown()), *problem);
        }
        if (auto problem = throughProxy(address, *proxy, connectDeadline)) {
            close();
            return problem;
        }
    } else if (auto problem = connectTcp(host, address.port(), connectDeadline)) {
        close();
        return problem;
    }
    if (address.usesTls()) {
        if (auto problem = startTls(address, connectDeadline)) {
            close();
            return problem;
        }
    }
    m_origin = address.origin;
    m_proxy = proxy;
    return std::nullopt;
}

// Verification as browsers and curl do it: the system's trust store through
// OpenSSL's default paths (which SSL_CERT_FILE and SSL_CERT_DIR redirect),
// the peer's chain checked, nothing older than TLS 1.2. There is
// deliberately no way to turn any of this off.
std::optional<QString> HttpConnection::startTls(
    const HttpAddress &address, HttpClock::time_point handshakeDeadline)
{
    if (!m_tlsContext) {
        auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        error_code error;
        context->set_options(
            asio::ssl::context::default_workarounds | asio::ssl::context::no_compression, error);
        if (!error && SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION) != 1)
            error = asio::error::operation_not_supported;
        if (!error)
            context->set_default_verify_paths(error);
        if (!error)
            context->set_verify_mode(asio::ssl::verify_peer, error);
        if (error)
            return describe("cannot set up TLS", error);
        m_tlsContext = std::move(context);
    }

    m_tls.emplace(m_socket, *m_tlsContext);
    SSL *const tls = m_tls->native_handle();
    const QByteArray host = address.host();
    // The name is checked during the handshake, so a certificate for another
    // host ends it before a byte of the request goes out. An IP address is
    // matched against the certificate's IP entries and sent without SNI,
    // which names hosts only.
    bool configured = false;
    if (numericAddress(host)) {
        configured = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), host.constData()) == 1;
    } else {
        SSL_set_hostflags(tls, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        configured = SSL_set1_host(tls, host.constData()) == 1
            && SSL_set_tlsext_host_name(tls, const_cast<char *>(host.constData())) == 1;
    }
    if (!configured)
        return QStringLiteral("cannot set up TLS for the host %1").arg(QString::fromLatin1(host));

    const error_code error = await(handshakeDeadline - HttpClock::now(), [&](Completion done) {
        m_tls->async_handshake(
            asio::ssl::stream_base::client, [done](const error_code &error) { done(error); });
    });
    if (!error)
        return std::nullopt;
    QString reason = describe("TLS handshake failed", error);
    if (const long verdict = SSL_get_verify_result(tls); verdict != X509_V_OK)
        reason += QStringLiteral(" (%1)").arg(QLatin1String(X509_verify_cert_error_string(verdict)));
    return reason;
}

// Reads until the buffer holds a whole answer head, up to its empty line.
// The head is then put into the shape Beast reads (see answerhead.h).
error_code HttpConnection::readHead(std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline)
{
    for (;;) {
        const auto data = m_buffer.cdata();
        const std::string_view received(static_cast<const char *>(data.data()), data.size());
        if (const auto end = answerHeadEnd(received)) {
            const std::string head = normaliseAnswerHead(received.substr(0, *end));
            const std::string rest(received.substr(*end));
            m_buffer.clear();
            const std::size_t size = head.size() + rest.size();
            auto target = m_buffer.prepare(size);
            asio::buffer_copy(target, asio::buffer(head));
            asio::buffer_copy(target + head.size(), asio::buffer(rest));
            m_buffer.commit(size);
            return {};
        }
        if (received.size() > maxHeaderBytes)
            return http::error::header_limit;

        const auto count = std::make_shared<std::size_t>(0);
        const auto space = m_buffer.prepare(readChunkBytes);
        const error_code error = await(stepLimit(idleTimeout, deadline), [&](Completion done) {
            onStream([&](auto &stream) {
                stream.async_read_some(space, [done, count](const error_code &error, std::size_t read) {
                    *count = read;
                    done(error);
                });
            });
        });
        m_buffer.commit(*count);
        if (error)
            return error;
    }
}

// The parser of the answer being read; made anew for each answer, interim
// ones included.
struct HttpConnection::AnswerParser {
    void startAnswer(qint64 bodyLimit)
    {
        current.emplace();
        current->header_limit(maxHeaderBytes);
        current->body_limit(static_cast<std::uint64_t>(std::max<qint64>(bodyLimit, 0)));
    }

    std::optional<http::response_parser<ByteArrayBody>> current;
};

std::optional<HttpExchangeError> HttpConnection::sendRequest(
    const std::string &request, std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline)
{
    const error_code error = await(stepLimit(idleTimeout, deadline), [&](Completion done) {
        onStream([&](auto &stream) {
            asio::async_write(
                stream, asio::buffer(request), [done](const error_code &error, std::size_t) { done(error); });
        });
    });
    if (!error)
        return std::nullopt;
    close();
    return HttpExchangeError { describeWait("cannot send the request", error, deadline),
        error != asio::error::timed_out };
}

// One answer, interim or final: its head, then as much of its body as it
// has.
error_code HttpConnection::readAnswer(
    AnswerParser &parser, std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline)
{
    error_code error = readHead(idleTimeout, deadline);
    while (!error && !parser.current->is_done()) {
        error = await(stepLimit(idleTimeout, deadline), [&](Completion done) {
            onStream([&](auto &stream) {
                http::async_read_some(stream, m_buffer, *parser.current,
                    [done](const error_code &error, std::size_t) { done(error); });
            });
        });
    }
    return error;
}

// Interim answers (100 Continue, 103 Early Hints) come before the final one
// and are passed over, as many as a sane server sends.
std::optional<HttpExchangeError> HttpConnection::readFinalAnswer(AnswerParser &parser,
    std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline, qint64 bodyLimit)
{
    for (int interim = 0;; ++interim) {
        parser.startAnswer(bodyLimit);
        const bool receivedBefore = interim > 0 || m_buffer.size() > 0;
        if (const error_code error = readAnswer(parser, idleTimeout, deadline)) {
            // Silence is not the mark of a dropped connection; a retry would
            // only double the wait.
            const bool nothingReceived = !receivedBefore && m_buffer.size() == 0
                && !parser.current->got_some() && error != asio::error::timed_out;
            close();
            return HttpExchangeError { describeWait("cannot read the answer", error, deadline),
                nothingReceived };
        }
        const unsigned status = parser.current->get().result_int();
        if (status < 100 || status > 199)
            return std::nullopt;
        if (status == 101) {
            close();
            return HttpExchangeError { QStringLiteral("the server switched protocols unasked") };
        }
        if (interim == maxInterimAnswers) {
            close();
            return HttpExchangeError {
                QStringLiteral("more than %1 interim answers").arg(maxInterimAnswers)
            };
        }
    }
}

HttpExchangeResult HttpConnection::exchange(const std::string &request, std::chrono::milliseconds idleTimeout,
    HttpClock::time_point deadline, qint64 bodyLimit)
{
    if (std::optional<HttpExchangeError> failed = sendRequest(request, idleTimeout, deadline))
        return std::move(*failed);
    AnswerParser parser;
    if (std::optional<HttpExchangeError> failed = readFinalAnswer(parser, idleTimeout, deadline, bodyLimit))
        return std::move(*failed);

    HttpAnswer answer = answerOf(parser.current->get());
    // Bytes beyond the answer mean the server does not speak one answer per
    // request; such a connection is not worth keeping.
    answer.keepsConnection
        = parser.current->get().keep_alive() && !parser.current->need_eof() && m_buffer.size() == 0;
    if (!answer.keepsConnection)
        close();
    return answer;
}
