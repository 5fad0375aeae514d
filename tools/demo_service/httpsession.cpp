/*
 * Serves one HTTP request per connection, optionally over TLS. start runs the handshake if there
 * is one, and readRequest parses the request under size limits. onRead then routes the request or
 * picks an error reply, send writes the reply, and onWrite closes the connection. Each
 * asynchronous step captures shared_from_this, so the session lives until its last handler runs,
 * and each step resets the idle timer on the TCP stream.
 */
#include "tools/demo_service/httpsession.h"

#include "tools/demo_service/servicetexts.h"

#include <boost/asio/ssl/error.hpp>

#include <chrono>
#include <exception>

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The programs send a few hundred bytes; anything far larger is not theirs.
constexpr std::uint32_t headerLimit = 16 * 1024;
constexpr std::uint64_t bodyLimit = 64 * 1024;
// A client that stops sending or reading is dropped after this long.
constexpr std::chrono::seconds idleLimit(30);

} // namespace

HttpSession::HttpSession(
    boost::asio::ip::tcp::socket socket, const DemoSite &site, boost::asio::ssl::context *tls)
    : m_stream(std::move(socket)), m_site(site)
{
    if (tls)
        m_tls = std::make_unique<boost::asio::ssl::stream<beast::tcp_stream &>>(m_stream, *tls);
}

void HttpSession::start()
{
    m_stream.expires_after(idleLimit);
    if (!m_tls) {
        readRequest();
        return;
    }
    m_tls->async_handshake(
        boost::asio::ssl::stream_base::server, [self = shared_from_this()](beast::error_code error) {
            if (error)
                self->close(); // a client that does not trust the certificate hangs up here
            else
                self->readRequest();
        });
}

void HttpSession::readRequest()
{
    // A fresh parser is made for each read, since a beast parser serves one message only.
    m_parser.emplace();
    m_parser->header_limit(headerLimit);
    m_parser->body_limit(bodyLimit);
    m_stream.expires_after(idleLimit);
    onStream([this](auto &stream) {
        http::async_read(
            stream, m_buffer, *m_parser, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    });
}

void HttpSession::onRead(beast::error_code error, std::size_t)
{
    // A client that hangs up, idles past the limit or drops TLS without closing it gets no reply.
    if (error == http::error::end_of_stream || error == beast::error::timeout
        || error == boost::asio::ssl::error::stream_truncated) {
        close();
        return;
    }
    if (error == http::error::body_limit || error == http::error::header_limit) {
        // The request's version may be unknown here, so error replies are sent as HTTP/1.1.
        send(plainReply(413, ServiceText::requestTooLarge), 11);
        return;
    }
    if (error) {
        // Not HTTP, or the peer went away: answer if the socket still takes it.
        send(plainReply(400, ServiceText::badRequest), 11);
        return;
    }

    const auto &request = m_parser->get();
    const auto method = request.method_string();
    const auto target = request.target();
    DemoReply reply;
    try {
        reply = routeRequest(std::string_view(method.data(), method.size()),
            std::string_view(target.data(), target.size()), request.body(), m_site);
    } catch (const std::exception &) {
        // A route that throws still gets an answer instead of a dropped connection.
        reply = plainReply(500, ServiceText::internalError);
    }
    send(reply, request.version() == 10 ? 10 : 11);
}

void HttpSession::send(const DemoReply &reply, unsigned httpVersion)
{
    // m_response is a member because async_write needs the message to outlive this call.
    m_response = {};
    m_response.version(httpVersion);
    m_response.result(reply.status);
    m_response.set(http::field::server, "corvane-demo-service");
    m_response.set(http::field::content_type, reply.contentType);
    m_response.body() = reply.body;
    m_response.keep_alive(false);
    // Said outright even to HTTP/1.0 clients, which ask for keep-alive.
    m_response.set(http::field::connection, "close");
    m_response.prepare_payload();
    m_stream.expires_after(idleLimit);
    onStream([this](auto &stream) {
        http::async_write(
            stream, m_response, beast::bind_front_handler(&HttpSession::onWrite, shared_from_this()));
    });
}

void HttpSession::onWrite(beast::error_code, std::size_t)
{
    // Any write outcome ends the connection, in line with the Connection: close header.
    close();
}

void HttpSession::close()
{
    beast::error_code ignored;
    // Errors are ignored, since the peer may already be gone.
    m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    m_stream.socket().close(ignored);
}
