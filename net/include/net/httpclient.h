#pragma once

// The program's one HTTP client: the account check, the next-blog request and
// the feed downloads all go through a single object, so they share one cookie
// store and one (reusable) connection. It writes its requests byte for byte
// in the form the service expects, follows redirects, and bounds every wait
// and every body so that no server can hold the worker forever.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <variant>

struct HttpLimits {
    // Name lookup, connecting (to a proxy, and its CONNECT answer or SOCKS
    // handshake) and, for https, the TLS handshake.
    std::chrono::milliseconds connectTimeout { 15'000 };
    // Longest silence from the server while a request is under way.
    std::chrono::milliseconds idleTimeout { 30'000 };
    // The whole exchange, from the first connection to the last byte of the
    // final answer, redirections included; a server that trickles its answer
    // a byte at a time is cut off here.
    std::chrono::milliseconds serviceDeadline { 60'000 };
    std::chrono::milliseconds feedDeadline { 120'000 };
    // Service answers are a few hundred bytes; feeds may be megabytes.
    qint64 maxServiceBodyBytes = 1 * 1024 * 1024;
    qint64 maxFeedBodyBytes = 16 * 1024 * 1024;
};

struct HttpResponse {
    int status = 0;
    QByteArray contentType; // raw value of the Content-Type header, empty when absent
    QByteArray body; // with its content codings (gzip, deflate, br) undone
    QString address; // the address that gave this answer, after redirections
};

struct HttpFailure {
    QString reason; // for logs and tests; callers only branch on the kind
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    void setLimits(const HttpLimits &limits);
    HttpLimits limits() const;

    // Addresses are read as browsers read them (httpaddress.h); http and
    // https are spoken, anything else fails.

    // Form post, HTTP/1.0, always on a new connection. A final status outside
    // 200..299 is a failure.
    HttpResult post(const QString &address, const QByteArray &formBody);
    HttpResult post(const QUrl &url, const QByteArray &formBody);

    // Feed download, HTTP/1.1; reuses a connection the previous answer left
    // open to the same scheme, host and port.
    HttpResult get(const QString &address);
    HttpResult get(const QUrl &url);

    // Ends an exchange in flight on another thread (it then fails) and makes
    // every later call fail at once. Used when the window closes.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
