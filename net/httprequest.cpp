#include "net/httprequest.h"

#include "net/httpcaching.h"

namespace {

constexpr char kFeedAccept[] = "application/rss+xml, application/atom+xml, application/rdf+xml, "
                               "application/xml;q=0.9, text/xml;q=0.9, */*;q=0.8";
constexpr char kFeedUserAgent[] = "corvane/" CORVANE_VERSION " (+" CORVANE_HOMEPAGE ")";

void appendHeader(std::string &request, const char *name, const QByteArray &value)
{
    request += name;
    request += ": ";
    request.append(value.constData(), value.size());
    request += "\r\n";
}

// A value from an earlier answer goes back only when it cannot end the
// header line early; Beast never hands on such a value, but a condition
// kept between runs comes from a file.
bool fitsOnOneLine(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

} // namespace

HttpConditions sendableConditions(const HttpConditions &conditions)
{
    HttpConditions sendable;
    if (fitsOnOneLine(conditions.ifNoneMatch))
        sendable.ifNoneMatch = conditions.ifNoneMatch;
    if (fitsOnOneLine(conditions.ifModifiedSince))
        sendable.ifModifiedSince = conditions.ifModifiedSince;
    return revisitConditions(sendable);
}

QByteArray hostHeaderValue(const HttpAddress &address)
{
    const Origin &origin = address.origin;
    return origin.hasDefaultPort() ? origin.hostInAddress() : origin.hostAndPort();
}

std::string composeHttpRequest(HttpMethod method, const HttpAddress &address, const QByteArray &cookieHeader,
    const QByteArray &body, const HttpConditions &conditions)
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
    if (isPost) {
        appendHeader(request, "Accept", "text/html, */*");
        appendHeader(request, "Accept-Encoding", "identity");
        appendHeader(request, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    } else {
        // Feed downloads say what they are: web application firewalls list
        // the service's user agent among attack tools and answer 403.
        appendHeader(request, "Accept", kFeedAccept);
        appendHeader(request, "Accept-Encoding", "gzip, deflate, br");
        appendHeader(request, "User-Agent", kFeedUserAgent);
    }
    if (!cookieHeader.isEmpty())
        appendHeader(request, "Cookie", cookieHeader);
    if (!isPost) {
        const HttpConditions sendable = sendableConditions(conditions);
        if (!sendable.ifNoneMatch.isEmpty())
            appendHeader(request, "If-None-Match", sendable.ifNoneMatch);
        if (!sendable.ifModifiedSince.isEmpty())
            appendHeader(request, "If-Modified-Since", sendable.ifModifiedSince);
    }
    request += "\r\n";
    if (isPost)
        request.append(body.constData(), body.size());
    return request;
}
