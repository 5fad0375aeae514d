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

// The validators of an earlier answer, sent back on a download so that the
// server can answer 304 Not Modified instead of the whole body. Each is the
// header value exactly as the server sent it (an ETag with its quotes, a date
// as written), never parsed and never made up; an empty one is not sent.
struct HttpConditions {
    QByteArray ifNoneMatch; // an ETag
    QByteArray ifModifiedSince; // a Last-Modified

    bool any() const { return !ifNoneMatch.isEmpty() || !ifModifiedSince.isEmpty(); }
};

// The headers of an answer that a client keeping feeds between visits acts
// on, each exactly as received and empty when absent. A header sent several
// times has its values joined with ", " (RFC 9110 section 5.3), except ETag
// and Last-Modified, which keep their first.
struct HttpCacheFields {
    QByteArray etag;
    QByteArray lastModified;
    QByteArray cacheControl;
    QByteArray expires;
    QByteArray date;
    QByteArray retryAfter;
};

struct HttpResponse {
    // 200..299, or 304 Not Modified to a download that sent conditions (its
    // body is then empty and the earlier answer stands).
    int status = 0;
    QByteArray contentType; // raw value of the Content-Type header, empty when absent
    QByteArray body; // with its content codings (gzip, deflate, br) undone
    QString address; // the address that gave this answer, after redirections
    HttpCacheFields cache;
    // Where the permanent redirections (301, 308) at the start of the chain
    // led, for a caller that asks there directly next time; empty when the
    // first answer was no permanent redirection. A plain-http answer that
    // redirects to another host ends the run, as a temporary one does: on an
    // unencrypted path anyone could have sent it.
    QString permanentAddress;
};

struct HttpFailure {
    QString reason; // for logs and tests; callers only branch on the kind
    // When the failure is a final answer that is not a success (404, 429,
    // 503, ...): its status, the address that gave it and its headers, so
    // that a caller can honour Retry-After. Otherwise 0, empty and empty.
    int status = 0;
    QString address;
    HttpCacheFields cache;
    // As in HttpResponse: where the leading permanent redirections led, so
    // that a caller can forget a remembered target that is gone; also when
    // the failure is no answer (a redirection loop, a target unreachable).
    QString permanentAddress;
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
    // open to the same scheme, host and port. With conditions, a 304 answer
    // is a response; without, it is a failure like any other non-success.
    HttpResult get(const QString &address, const HttpConditions &conditions = {});
    HttpResult get(const QUrl &url, const HttpConditions &conditions = {});

    // Ends an exchange in flight on another thread (it then fails) and makes
    // every later call fail at once. Used when the window closes.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
