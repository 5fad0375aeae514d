#pragma once

// The client's one connection, plain TCP or TLS over it, and the exchange of
// one request for one answer on it. The caller's thread runs a private
// io_context, so every call blocks like a plain socket call, yet each wait is
// bounded by a timer and by the deadline of the whole exchange, and can be
// cut short from another thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include "net/httpaddress.h"
#include "net/httpclient.h"
#include "net/proxychoice.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One answer as it came off the wire, with the headers the client acts on.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    QByteArray contentEncoding;
    std::optional<QByteArray> location;
    QList<QByteArray> setCookieValues; // Set-Cookie and Set-Cookie2, in order
    HttpCacheFields cache;
    bool keepsConnection = false;
    QByteArray body;
};

struct HttpExchangeError {
    QString reason;
    // The peer closed or broke the connection before sending one byte of an
    // answer, the mark of a kept connection that the server has dropped.
    bool nothingReceived = false;
};

using HttpExchangeResult = std::variant<HttpAnswer, HttpExchangeError>;

using HttpClock = std::chrono::steady_clock;

class HttpConnection {
public:
    HttpConnection();
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // Safe from any thread: ends the wait in progress and refuses every later
    // step. There is no way back.
    void abort();
    bool aborted() const { return m_aborted.load(); }

    // Open to the same origin through the same proxy (or none): a
    // connection is never reused across http and https, nor across proxies.
    bool isOpenTo(const HttpAddress &address, const std::optional<ProxyServer> &proxy) const;

    // Resolves, connects (to the proxy when there is one, then through its
    // tunnel; a host's IPv6 and IPv4 addresses raced, RFC 8305) and, for https, completes the TLS handshake
    // with the certificate verified for the address's host, all within connectTimeout and before the
    // deadline; closes any earlier connection first. Returns the reason on failure. Through an HTTP proxy, a
    // plain http connection ends at the proxy, which takes requests in absolute form.
    std::optional<QString> open(const HttpAddress &address, const std::optional<ProxyServer> &proxy,
        std::chrono::milliseconds connectTimeout, HttpClock::time_point deadline);
    void close();

    // Sends the request and reads one whole final answer, passing over
    // interim 1xx answers. Each wait for the server (to take the request, to
    // send more of the answer) is bounded by idleTimeout, and all of them by
    // the deadline; a body over bodyLimit bytes ends the exchange. The
    // connection stays open only when the answer allows it.
    HttpExchangeResult exchange(const std::string &request, std::chrono::milliseconds idleTimeout,
        HttpClock::time_point deadline, qint64 bodyLimit);

private:
    struct WaitState;
    class Completion;
    class HandshakeStream;
    struct AnswerParser;
    template <typename Start>
    boost::system::error_code await(std::chrono::steady_clock::duration limit, Start start);
    template <typename Operation> void onStream(Operation operation);
    std::variant<std::vector<boost::asio::ip::address>, QString> lookUp(
        const QByteArray &host, HttpClock::time_point connectDeadline);
    std::optional<QString> connectFirst(
        const std::vector<boost::asio::ip::tcp::endpoint> &candidates, HttpClock::time_point connectDeadline);
    std::optional<QString> connectTcp(
        const QByteArray &host, quint16 port, HttpClock::time_point connectDeadline);
    std::optional<QString> throughProxy(
        const HttpAddress &address, const ProxyServer &proxy, HttpClock::time_point connectDeadline);
    std::optional<QString> startTls(const HttpAddress &address, HttpClock::time_point handshakeDeadline);
    boost::system::error_code readHead(std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline);
    std::optional<HttpExchangeError> sendRequest(
        const std::string &request, std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline);
    boost::system::error_code readAnswer(
        AnswerParser &parser, std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline);
    std::optional<HttpExchangeError> readFinalAnswer(AnswerParser &parser,
        std::chrono::milliseconds idleTimeout, HttpClock::time_point deadline, qint64 bodyLimit);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::socket m_socket { m_io };
    // Made at the first https address, so that it takes the trust store as
    // the environment names it then (SSL_CERT_FILE, SSL_CERT_DIR), as any
    // OpenSSL program does; kept for the life of the client.
    std::unique_ptr<boost::asio::ssl::context> m_tlsContext;
    // Present while the open connection speaks TLS; reads and writes go
    // through it then, and straight to m_socket otherwise.
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket &>> m_tls;
    boost::asio::steady_timer m_timer { m_io };
    boost::beast::flat_buffer m_buffer;
    std::atomic<bool> m_aborted { false };
    Origin m_origin;
    std::optional<ProxyServer> m_proxy;
};
