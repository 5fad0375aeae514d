#pragma once

// Turns the feed address of one blog into its newest article: downloads the
// feed through the program's one HTTP client and picks the title and link of
// the first item with a link out of it. Given a FeedMemory, it asks each blog's server only as
// often and as its answers allow: not at all while the last answer is fresh
// or the server asked to be left alone, conditionally otherwise, and straight
// at the target of a permanent redirection; an answer that says "unchanged"
// reads as the article the feed gave last time.

#include "feeds/feedparser.h"

#include <QString>

#include <variant>

class FeedMemory;
class HttpClient;

struct FeedDownloadFailed {
    // Why, for the log (the client's reason, or that the server is held).
    QString reason;
};

using FeedReadResult = std::variant<LatestArticle, FeedDownloadFailed, FeedParseFailed>;

class FeedReader {
public:
    // Without a memory every call is one plain download.
    explicit FeedReader(HttpClient &client);
    FeedReader(HttpClient &client, FeedMemory &memory);

    // rss_url as the service sent it; the client reads it as browsers do
    // (net/httpclient.h). Never throws: a failure to fetch (unreachable or
    // malformed address, a certificate that does not verify, an answer that
    // is not a success, a body over the client's limit, a bound reached) is
    // FeedDownloadFailed, anything wrong with the body FeedParseFailed.
    // encode is the blog's encoding as the service lists it, taken only for
    // a feed that names none itself (feeds/feedencoding.h).
    // With a memory, a feed whose server is held reads as its kept article,
    // or as FeedDownloadFailed when none is kept for this encode.
    // Every failure is one warning line in "corvane.feeds" with its reason;
    // the memory's decisions are debug lines there.
    FeedReadResult ReadLatestArticle(const QString &rss_url, const QString &encode = {});

private:
    FeedReadResult read(const QString &rss_url, const QString &encode);
    FeedReadResult readRemembering(const QString &rss_url, const QString &encode);

    HttpClient &m_client;
    FeedMemory *m_memory = nullptr;
};
