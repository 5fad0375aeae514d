/*
 * Builds the raw bytes of one HTTP request: the path-and-query target, a fixed set of headers with
 * the Host value derived from the URL, an optional Cookie line and, for a POST only, a
 * Content-Length and the body after the blank line.
 */
#include "httprequest.h"

namespace {

constexpr int defaultHttpPort = 80;

void appendHeader(std::string &request, const char *name, const QByteArray &value)
{
    request += name;
    request += ": ";
    request.append(value.constData(), value.size());
    request += "\r\n";
}

} // namespace

QByteArray hostHeaderValue(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A host holding a colon is an IPv6 literal and needs brackets, so ::1 on port 8080 gives
    // [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(defaultHttpPort);
    // Port 80, or no port at all, is left out of Host.
    if (port != defaultHttpPort)
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray requestTarget(const QUrl &url)
{
    const QByteArray target
        = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    return target.startsWith('/') ? target : '/' + target;
}

std::string composeHttpRequest(
    HttpMethod method, const QUrl &url, const QByteArray &cookieHeader, const QByteArray &body)
{
    const bool isPost = method == HttpMethod::Post;
    std::string request = isPost ? "POST " : "GET ";
    request += requestTarget(url).toStdString();
    // A POST goes out as HTTP/1.0 and a GET as HTTP/1.1.
    request += isPost ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";

    // The Connection and Content-Type headers also go out with feed downloads:
    // the client keeps them from its posts.
    appendHeader(request, "Connection", "keep-alive");
    appendHeader(request, "Content-Type", "application/x-www-form-urlencoded");
    if (isPost)
        appendHeader(request, "Content-Length", QByteArray::number(body.size()));
    appendHeader(request, "Host", hostHeaderValue(url));
    appendHeader(request, "Accept", "text/html, */*");
    appendHeader(request, "Accept-Encoding", "identity");
    appendHeader(request, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    if (!cookieHeader.isEmpty())
        appendHeader(request, "Cookie", cookieHeader);
    // The blank line ends the headers; a GET sends nothing after it.
    request += "\r\n";
    if (isPost)
        request.append(body.constData(), body.size());
    return request;
}
