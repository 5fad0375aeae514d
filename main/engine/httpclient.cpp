#include "httpclient.h"

#include "httpconnection.h"
#include "httpcookiestore.h"
#include "httprequest.h"

#include <mutex>

namespace {

constexpr int defaultHttpPort = 80;

// Redirections followed in a row for one request; the next one ends the call
// as a failure, since the answer in hand is not the one asked for.
constexpr int maxRedirections = 14;

std::optional<QString> unusableAddress(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QStringLiteral("malformed address \"%1\"").arg(url.toString());
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("unsupported scheme in \"%1\"").arg(url.toString());
    return std::nullopt;
}

// Any answer but 201 that names a Location is a redirection. (A 3xx status
// without a Location gives nothing to follow and is a final answer.)
bool isRedirection(const HttpAnswer &answer)
{
    return answer.location.has_value() && answer.status != 201;
}

HttpFailure failure(QString reason)
{
    return HttpFailure { std::move(reason) };
}

} // namespace

struct HttpClient::Impl {
    HttpResult send(HttpMethod method, QUrl url, const QByteArray &body, qint64 bodyLimit);
    HttpExchangeResult exchangeOnce(
        HttpMethod method, const QUrl &url, const QByteArray &body, qint64 bodyLimit);

    mutable std::mutex limitsMutex;
    HttpLimits limits;
    HttpConnection connection;
    HttpCookieStore cookies;
};

HttpResult HttpClient::Impl::send(HttpMethod method, QUrl url, const QByteArray &body, qint64 bodyLimit)
{
    for (int followed = 0;; ++followed) {
        if (connection.aborted())
            return failure(QStringLiteral("the client was stopped"));
        if (const auto problem = unusableAddress(url))
            return failure(*problem);

        HttpExchangeResult result = exchangeOnce(method, url, body, bodyLimit);
        if (const auto *error = std::get_if<HttpExchangeError>(&result))
            return failure(error->reason);
        HttpAnswer &answer = std::get<HttpAnswer>(result);
        cookies.storeFrom(url, answer.setCookieValues);

        if (isRedirection(answer)) {
            if (followed == maxRedirections)
                return failure(QStringLiteral("more than %1 redirections in a row").arg(maxRedirections));
            url = url.resolved(QUrl(QString::fromUtf8(*answer.location)));
            continue;
        }
        if (answer.status < 200 || answer.status > 299)
            return failure(QStringLiteral("status %1 from %2").arg(answer.status).arg(url.toString()));
        return HttpResponse { answer.status, answer.contentType, answer.body };
    }
}

HttpExchangeResult HttpClient::Impl::exchangeOnce(
    HttpMethod method, const QUrl &url, const QByteArray &body, qint64 bodyLimit)
{
    const HttpLimits current = [this] {
        std::lock_guard lock(limitsMutex);
        return limits;
    }();
    const std::string request = composeHttpRequest(method, url, cookies.headerFor(url), body);
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const auto port = static_cast<quint16>(url.port(defaultHttpPort));

    // A post always starts on a new connection; a download goes on with the
    // connection the previous answer left open to the same host and port.
    const bool reusing = method == HttpMethod::Get && connection.isOpenTo(host, port);
    if (!reusing) {
        if (const auto problem = connection.open(host, port, current.connectTimeout))
            return HttpExchangeError { *problem };
    }
    HttpExchangeResult result = connection.exchange(request, current.idleTimeout, bodyLimit);

    // A kept connection may have been dropped by the server in the meantime;
    // that shows as a connection that takes the request and then ends without
    // a byte. One fresh connection settles it.
    const auto *error = std::get_if<HttpExchangeError>(&result);
    if (reusing && error && error->nothingReceived && !connection.aborted()) {
        if (const auto problem = connection.open(host, port, current.connectTimeout))
            return HttpExchangeError { *problem };
        result = connection.exchange(request, current.idleTimeout, bodyLimit);
    }
    return result;
}

HttpClient::HttpClient() : d(std::make_unique<Impl>())
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setLimits(const HttpLimits &limits)
{
    std::lock_guard lock(d->limitsMutex);
    d->limits = limits;
}

HttpLimits HttpClient::limits() const
{
    std::lock_guard lock(d->limitsMutex);
    return d->limits;
}

HttpResult HttpClient::post(const QUrl &url, const QByteArray &formBody)
{
    return d->send(HttpMethod::Post, url, formBody, limits().maxServiceBodyBytes);
}

HttpResult HttpClient::get(const QUrl &url)
{
    return d->send(HttpMethod::Get, url, {}, limits().maxFeedBodyBytes);
}

void HttpClient::abort()
{
    d->connection.abort();
}
