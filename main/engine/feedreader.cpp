#include "feedreader.h"

#include "net/addressresolution.h"
#include "net/httpclient.h"

#include <optional>

namespace {

std::optional<HttpResponse> downloadFeed(HttpClient &client, const QString &rss_url)
{
    // The client reads the address as a browser would: blanks around it go,
    // a stray blank or "|" inside is escaped, everything else goes out as the
    // service wrote it.
    HttpResult result = client.get(rss_url);
    auto *response = std::get_if<HttpResponse>(&result);
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    return std::move(*response);
}

} // namespace

FeedReader::FeedReader(HttpClient &client) : m_client(client)
{
}

FeedReadResult FeedReader::ReadLatestArticle(const QString &rss_url, const QString &encode)
{
    std::optional<HttpResponse> response;
    try {
        response = downloadFeed(m_client, rss_url);
    } catch (...) {
        // Out of memory while receiving, or anything else the transport
        // throws: the feed was not fetched.
        return FeedDownloadFailed {};
    }
    if (!response)
        return FeedDownloadFailed {};
    try {
        FeedSource source;
        source.encoding.contentType = response->contentType;
        source.encoding.blogEncoding = encode.toLatin1();
        source.address = response->address;
        source.resolveLink = &resolveAddressAgainst;
        FeedParseResult parsed = parseLatestArticle(response->body, source);
        if (auto *article = std::get_if<LatestArticle>(&parsed))
            return std::move(*article);
    } catch (...) {
        // Out of memory on a huge but legal feed: the feed could not be read.
    }
    return FeedParseFailed {};
}
