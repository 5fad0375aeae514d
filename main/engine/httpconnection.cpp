#include "httpconnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// No answer of the service or of a feed server needs more; a server that
// keeps sending header lines is cut off here.
constexpr std::uint32_t maxHeaderBytes = 64 * 1024;

QString describe(const char *step, const error_code &error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromStdString(error.message()));
}

QByteArray toQByteArray(boost::beast::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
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

bool HttpConnection::isOpenTo(const QByteArray &host, quint16 port) const
{
    return m_socket.is_open() && m_host == host && m_port == port;
}

void HttpConnection::close()
{
    error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_buffer.clear();
    m_host.clear();
    m_port = 0;
}

// Starts one operation and runs the io_context on the calling thread until it
// is over, its time is up, or abort() stops the io_context. When time is up
// the socket is closed, which completes a socket operation at once; only a
// resolution (getaddrinfo on asio's helper thread) cannot be cut short, and
// it is left behind when the caller allows it. An operation cut short by
// abort() is never resumed: the io_context is not run again, so its handler,
// which may refer to the caller's frame, never runs.
template <typename Start>
error_code HttpConnection::await(std::chrono::steady_clock::duration limit, Abandon abandon, Start start)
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
        m_resolver.cancel();
        m_socket.close(ignored);
    });
    start(Completion(state, m_timer));

    const auto waitIsOver
        = [&] { return state->outcome || (state->expired && abandon == Abandon::OnExpiry); };
    while (!waitIsOver() && !m_aborted.load()) {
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

std::optional<QString> HttpConnection::open(
    const QByteArray &host, quint16 port, std::chrono::milliseconds connectTimeout)
{
    close();
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;

    const auto endpoints = std::make_shared<tcp::resolver::results_type>();
    error_code error = await(connectTimeout, Abandon::OnExpiry, [&](Completion done) {
        m_resolver.async_resolve(host.toStdString(), std::to_string(port), tcp::resolver::numeric_service,
            [done, endpoints](const error_code &error, tcp::resolver::results_type found) {
                *endpoints = std::move(found);
                done(error);
            });
    });
    if (error)
        return describe("cannot resolve the host", error);

    error = await(deadline - std::chrono::steady_clock::now(), Abandon::Never, [&](Completion done) {
        asio::async_connect(
            m_socket, *endpoints, [done](const error_code &error, const tcp::endpoint &) { done(error); });
    });
    if (error) {
        close();
        return describe("cannot connect", error);
    }
    m_host = host;
    m_port = port;
    return std::nullopt;
}

HttpExchangeResult HttpConnection::exchange(
    const std::string &request, std::chrono::milliseconds idleTimeout, qint64 bodyLimit)
{
    error_code error = await(idleTimeout, Abandon::Never, [&](Completion done) {
        asio::async_write(
            m_socket, asio::buffer(request), [done](const error_code &error, std::size_t) { done(error); });
    });
    if (error) {
        close();
        return HttpExchangeError { describe("cannot send the request", error),
            error != asio::error::timed_out };
    }

    http::response_parser<http::string_body> parser;
    parser.header_limit(maxHeaderBytes);
    parser.body_limit(static_cast<std::uint64_t>(std::max<qint64>(bodyLimit, 0)));
    while (!parser.is_done()) {
        error = await(idleTimeout, Abandon::Never, [&](Completion done) {
            http::async_read_some(
                m_socket, m_buffer, parser, [done](const error_code &error, std::size_t) { done(error); });
        });
        if (error) {
            // Silence is not the mark of a dropped connection; a retry would
            // only double the wait.
            const bool nothingReceived = !parser.got_some() && error != asio::error::timed_out;
            close();
            return HttpExchangeError { describe("cannot read the answer", error), nothingReceived };
        }
    }

    const auto &message = parser.get();
    HttpAnswer answer;
    answer.status = static_cast<int>(message.result_int());
    if (const auto found = message.find(http::field::content_type); found != message.end())
        answer.contentType = toQByteArray(found->value());
    if (const auto found = message.find(http::field::location); found != message.end())
        answer.location = toQByteArray(found->value());
    for (const auto &field : message) {
        if (field.name() == http::field::set_cookie || field.name() == http::field::set_cookie2)
            answer.setCookieValues += toQByteArray(field.value());
    }
    answer.body = QByteArray(message.body().data(), static_cast<qsizetype>(message.body().size()));

    // Bytes beyond the answer mean the server does not speak one answer per
    // request; such a connection is not worth keeping.
    answer.keepsConnection = message.keep_alive() && !parser.need_eof() && m_buffer.size() == 0;
    if (!answer.keepsConnection)
        close();
    return answer;
}
