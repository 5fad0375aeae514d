#include "main/engine/feedreader.h"

#include "main/engine/feedcache.h"

#include "common/base/overloaded.h"
#include "net/addressresolution.h"
#include "net/httpcaching.h"
#include "net/httpclient.h"

#include <optional>

namespace {

HttpResult download(HttpClient &client, const QString &address, const HttpConditions &conditions = {})
{
    // The client reads the address as a browser would: blanks around it go,
    // a stray blank or "|" inside is escaped, everything else goes out as the
    // service wrote it.
    try {
        return client.get(address, conditions);
    } catch (...) {
        // Out of memory while receiving, or anything else the transport
        // throws: the feed was not fetched.
        HttpFailure failure;
        failure.reason = QStringLiteral("the download threw");
        return failure;
    }
}

bool isSuccess(const HttpResponse &response)
{
    return response.status >= 200 && response.status <= 299;
}

FeedReadResult articleOf(const HttpResponse &response, const QString &encode)
{
    try {
        FeedSource source;
        source.encoding.contentType = response.contentType;
        source.encoding.blogEncoding = encode.toLatin1();
        source.address = response.address;
        source.resolveLink = &resolveAddressAgainst;
        FeedParseResult parsed = parseLatestArticle(response.body, source);
        if (auto *article = std::get_if<LatestArticle>(&parsed))
            return std::move(*article);
    } catch (...) {
        // Out of memory on a huge but legal feed: the feed could not be read.
    }
    return FeedParseFailed {};
}

// Where to ask next time: where the answer's permanent redirections led, else
// where the memory already pointed (an answer from there led no further).
QString nextPermanentAddress(const QString &rss_url, const QString &asked, const HttpResponse &response)
{
    const QString target = response.permanentAddress.isEmpty() ? asked : response.permanentAddress;
    return target == rss_url ? QString() : target;
}

void keepFreshness(KeptFeed &feed, std::chrono::seconds lifetime, const QDateTime &now)
{
    feed.freshFor = lifetime;
    feed.freshUntil = lifetime.count() > 0 ? now.addSecs(lifetime.count()) : QDateTime();
}

// A feed answered 200: what it gave replaces what was kept.
KeptFeed answered(const HttpResponse &response, const FeedReadResult &outcome, const QString &encode,
    const QString &permanentAddress, const QDateTime &now)
{
    KeptFeed feed;
    feed.permanentAddress = permanentAddress;
    const auto *article = std::get_if<LatestArticle>(&outcome);
    if (!article || forbidsStoring(response.cache))
        return feed;
    feed.validators = { response.cache.etag, response.cache.lastModified };
    feed.article = *article;
    feed.encode = encode;
    keepFreshness(feed, freshnessLifetime(response.cache, now), now);
    return feed;
}

// A feed answered 304: the kept article stands, with the validators and
// freshness the answer brings (a server may change its ETag on every answer;
// one that names no freshness leaves the last one's).
KeptFeed revalidated(
    KeptFeed feed, const HttpResponse &response, const QString &permanentAddress, const QDateTime &now)
{
    feed.permanentAddress = permanentAddress;
    if (forbidsStoring(response.cache)) {
        feed.article.reset();
        return feed;
    }
    if (!response.cache.etag.isEmpty())
        feed.validators.ifNoneMatch = response.cache.etag;
    if (!response.cache.lastModified.isEmpty())
        feed.validators.ifModifiedSince = response.cache.lastModified;
    const bool namesFreshness = !response.cache.cacheControl.isEmpty() || !response.cache.expires.isEmpty();
    keepFreshness(feed, namesFreshness ? freshnessLifetime(response.cache, now) : feed.freshFor, now);
    return feed;
}

// A remembered target that is gone (404, 410), or that now redirects on and
// fails (a loop, a target that moved again and is unreachable), is dropped,
// so that the next visit asks the feed's own address again.
bool targetIsGone(const HttpFailure &failure)
{
    return failure.status == 404 || failure.status == 410
        || (failure.status == 0 && !failure.permanentAddress.isEmpty());
}

} // namespace

FeedReader::FeedReader(HttpClient &client) : m_client(client)
{
}

FeedReader::FeedReader(HttpClient &client, FeedCache &memory) : m_client(client), m_memory(&memory)
{
}

FeedReadResult FeedReader::ReadLatestArticle(const QString &rss_url, const QString &encode)
{
    if (m_memory) {
        try {
            return readRemembering(rss_url, encode);
        } catch (...) {
            // Out of memory while keeping what the answer said.
            return FeedDownloadFailed {};
        }
    }
    HttpResult result = download(m_client, rss_url);
    auto *response = std::get_if<HttpResponse>(&result);
    if (!response || !isSuccess(*response))
        return FeedDownloadFailed {};
    return articleOf(*response, encode);
}

FeedReadResult FeedReader::readRemembering(const QString &rss_url, const QString &encode)
{
    FeedCache &memory = *m_memory;
    const std::optional<KeptFeed> kept = memory.find(rss_url);
    std::optional<LatestArticle> keptArticle;
    if (kept && kept->article && kept->encode == encode)
        keptArticle = kept->article;
    const bool redirected = kept && !kept->permanentAddress.isEmpty();
    const QString asked = redirected ? kept->permanentAddress : rss_url;

    const FeedReadResult unchanged = keptArticle ? FeedReadResult(*keptArticle) : FeedDownloadFailed {};
    if (memory.isHeld(httpOrigin(asked)))
        return unchanged;
    if (keptArticle && kept->freshUntil.isValid())
        return unchanged;

    // Conditions go only with an article to fall back on, so that a 304
    // always has one; validators are never kept without it.
    const HttpResult result = download(m_client, asked, keptArticle ? kept->validators : HttpConditions {});
    const QDateTime now = memory.now();
    return std::visit(overloaded {
                          [&](const HttpResponse &response) -> FeedReadResult {
                              const QString target
                                  = nextPermanentAddress(rss_url, redirected ? asked : QString(), response);
                              if (response.status == 304 && keptArticle) {
                                  memory.keep(rss_url, revalidated(*kept, response, target, now));
                                  return unchanged;
                              }
                              if (!isSuccess(response))
                                  return FeedDownloadFailed {};
                              FeedReadResult outcome = articleOf(response, encode);
                              memory.keep(rss_url, answered(response, outcome, encode, target, now));
                              return outcome;
                          },
                          [&](const HttpFailure &failure) -> FeedReadResult {
                              if (const auto pause = retryAfterHold(failure.status, failure.cache, now)) {
                                  // The server that refused, and the one this feed asks
                                  // first, which would only lead there again.
                                  memory.hold(httpOrigin(failure.address), *pause);
                                  memory.hold(httpOrigin(asked), *pause);
                              }
                              if (redirected && targetIsGone(failure)) {
                                  KeptFeed withoutTarget = *kept;
                                  withoutTarget.permanentAddress.clear();
                                  memory.keep(rss_url, withoutTarget);
                              }
                              return FeedDownloadFailed {};
                          },
                      },
        result);
}
