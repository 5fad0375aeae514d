#include "feedreader.h"

#include "net/httpclient.h"

#include <optional>

namespace {

std::optional<QByteArray> downloadFeed(HttpClient &client, const QString &rss_url)
{
    // The client reads the address as a browser would: blanks around it go,
    // a stray blank or "|" inside is escaped, everything else goes out as the
    // service wrote it.
    HttpResult result = client.get(rss_url);
    auto *response = std::get_if<HttpResponse>(&result);
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    return std::move(response->body);
}

} // namespace

FeedReader::FeedReader(HttpClient &client) : m_client(client) {}

FeedReadResult FeedReader::ReadLatestArticle(const QString &rss_url)
{
    std::optional<QByteArray> body;
    try {
        body = downloadFeed(m_client, rss_url);
    } catch (...) {
        // Out of memory while receiving, or anything else the transport
        // throws: the feed was not fetched.
        return FeedDownloadFailed{};
    }
    if (!body)
        return FeedDownloadFailed{};
    try {
        FeedParseResult parsed = parseLatestArticle(*body);
        if (auto *article = std::get_if<LatestArticle>(&parsed))
            return std::move(*article);
    } catch (...) {
        // Out of memory on a huge but legal feed: the feed could not be read.
    }
    return FeedParseFailed{};
}
