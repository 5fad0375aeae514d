#pragma once

// Turns the feed address of one blog into its newest article: downloads the
// feed through the program's one HTTP client and picks the first item's title
// and link out of it. Keeps no state between calls.

#include "feeds/feedparser.h"

#include <QString>

#include <variant>

class HttpClient;

struct FeedDownloadFailed { };

using FeedReadResult = std::variant<LatestArticle, FeedDownloadFailed, FeedParseFailed>;

class FeedReader {
public:
    explicit FeedReader(HttpClient &client);

    // rss_url as the service sent it; the client reads it as browsers do
    // (net/httpclient.h). Never throws: a failure to fetch (unreachable or
    // malformed address, a certificate that does not verify, an answer that
    // is not a success, a body over the client's limit, a bound reached) is
    // FeedDownloadFailed, anything wrong with the body FeedParseFailed.
    // encode is the blog's encoding as the service lists it, taken only for
    // a feed that names none itself (feeds/feedencoding.h).
    FeedReadResult ReadLatestArticle(const QString &rss_url, const QString &encode = {});

private:
    HttpClient &m_client;
};
