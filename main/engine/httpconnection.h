#pragma once

// The client's one TCP connection and the exchange of one request for one
// answer on it. The caller's thread runs a private io_context, so every call
// blocks like a plain socket call, yet each wait is bounded by a timer and can
// be cut short from another thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// One answer as it came off the wire, with the headers the client acts on.
struct HttpAnswer {
    int status = 0;
    QByteArray contentType;
    std::optional<QByteArray> location;
    QList<QByteArray> setCookieValues; // Set-Cookie and Set-Cookie2, in order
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

    bool isOpenTo(const QByteArray &host, quint16 port) const;

    // Resolves and connects within connectTimeout, closing any earlier
    // connection first. Returns the reason on failure.
    std::optional<QString> open(
        const QByteArray &host, quint16 port, std::chrono::milliseconds connectTimeout);
    void close();

    // Sends the request and reads one whole answer. Each wait for the server
    // (to take the request, to send more of the answer) is bounded by
    // idleTimeout; a body over bodyLimit bytes ends the exchange. The
    // connection stays open only when the answer allows it.
    HttpExchangeResult exchange(
        const std::string &request, std::chrono::milliseconds idleTimeout, qint64 bodyLimit);

private:
    struct WaitState;
    class Completion;
    enum class Abandon { Never, OnExpiry };
    template <typename Start>
    boost::system::error_code await(std::chrono::steady_clock::duration limit, Abandon abandon, Start start);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::resolver m_resolver { m_io };
    boost::asio::ip::tcp::socket m_socket { m_io };
    boost::asio::steady_timer m_timer { m_io };
    boost::beast::flat_buffer m_buffer;
    std::atomic<bool> m_aborted { false };
    QByteArray m_host;
    quint16 m_port = 0;
};
