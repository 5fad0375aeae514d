#include "httprequest.h"

namespace {

void appendHeader(std::string &request, const char *name, const QByteArray &value)
{
    request += name;
    request += ": ";
    request.append(value.constData(), value.size());
    request += "\r\n";
}

} // namespace

QByteArray hostHeaderValue(const HttpAddress &address)
{
    QByteArray host = address.host();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (!address.hasDefaultPort())
        host += ':' + QByteArray::number(address.port());
    return host;
}

std::string composeHttpRequest(
    HttpMethod method, const HttpAddress &address, const QByteArray &cookieHeader, const QByteArray &body)
{
    const bool isPost = method == HttpMethod::Post;
    std::string request = isPost ? "POST " : "GET ";
    request += address.requestTarget().toStdString();
    request += isPost ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";

    // The Connection and Content-Type headers also go out with feed downloads:
    // the client keeps them from its posts.
    appendHeader(request, "Connection", "keep-alive");
    appendHeader(request, "Content-Type", "application/x-www-form-urlencoded");
    if (isPost)
        appendHeader(request, "Content-Length", QByteArray::number(body.size()));
    appendHeader(request, "Host", hostHeaderValue(address));
    appendHeader(request, "Accept", "text/html, */*");
    appendHeader(request, "Accept-Encoding", "identity");
    appendHeader(request, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    if (!cookieHeader.isEmpty())
        appendHeader(request, "Cookie", cookieHeader);
    request += "\r\n";
    if (isPost)
        request.append(body.constData(), body.size());
    return request;
}
