#include "main/engine/feedreader.h"

#include "main/engine/feedcache.h"

#include "common/base/diagnostics.h"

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
        failure.address = address;
        return failure;
    }
}

bool isSuccess(const HttpResponse &response)
{
    return response.status >= 200 && response.status <= 299;
}

// An answer the client hands over as a response but that holds no feed: a
// 304 to a request that had nothing to fall back on.
FeedDownloadFailed notAFeed(const HttpResponse &response)
{
    return FeedDownloadFailed {
        QStringLiteral("status %1 from %2").arg(response.status).arg(response.address)
    };
}

void debugFeed(const QString &rss_url, const QString &what)
{
    qCDebug(feedsLog).noquote() << logLine(QStringLiteral("feed %1: %2").arg(rss_url, what));
}

// One line per failed feed, whatever the failure: the window shows the same
// status line for a 404 and a certificate that does not verify, and this
// line is where a user (or whoever helps them) tells the two apart.
void warnOfFailure(const QString &rss_url, const FeedReadResult &result)
{
    std::visit(overloaded {
                   [&](const FeedDownloadFailed &failed) {
                       qCWarning(feedsLog).noquote()
                           << logLine(QStringLiteral("feed %1 not fetched: %2").arg(rss_url, failed.reason));
                   },
                   [&](const FeedParseFailed &failed) {
                       qCWarning(feedsLog).noquote()
                           << logLine(QStringLiteral("feed %1 not read: %2").arg(rss_url, failed.reason));
                   },
                   [](const LatestArticle &) {},
               },
        result);
}

QString conditionsShown(const HttpConditions &conditions)
{
    QStringList sent;
    if (!conditions.ifNoneMatch.isEmpty())
        sent += QStringLiteral("If-None-Match %1").arg(QString::fromLatin1(conditions.ifNoneMatch));
    if (!conditions.ifModifiedSince.isEmpty())
        sent += QStringLiteral("If-Modified-Since %1").arg(QString::fromLatin1(conditions.ifModifiedSince));
    return sent.join(QStringLiteral(", "));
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
        return std::visit([](auto &outcome) -> FeedReadResult { return std::move(outcome); }, parsed);
    } catch (...) {
        // Out of memory on a huge but legal feed: the feed could not be read.
    }
    return FeedParseFailed { QStringLiteral("out of memory while reading the feed") };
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
    FeedReadResult result = read(rss_url, encode);
    warnOfFailure(rss_url, result);
    return result;
}

FeedReadResult FeedReader::read(const QString &rss_url, const QString &encode)
{
    if (m_memory) {
        try {
            return readRemembering(rss_url, encode);
        } catch (...) {
            // Out of memory while keeping what the answer said.
            return FeedDownloadFailed { QStringLiteral("out of memory while keeping the answer") };
        }
    }
    HttpResult result = download(m_client, rss_url);
    return std::visit(overloaded {
                          [](const HttpFailure &failure) -> FeedReadResult {
                              return FeedDownloadFailed { failure.reason };
                          },
                          [&](const HttpResponse &response) -> FeedReadResult {
                              if (!isSuccess(response))
                                  return notAFeed(response);
                              return articleOf(response, encode);
                          },
                      },
        result);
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

    const QString origin = httpOrigin(asked);
    if (memory.isHeld(origin)) {
        debugFeed(rss_url, QStringLiteral("held, not asked: %1 asked to be left alone").arg(origin));
        if (keptArticle)
            return *keptArticle;
        return FeedDownloadFailed {
            QStringLiteral("not asked, %1 asked to be left alone for now, and no article is kept").arg(origin)
        };
    }
    if (keptArticle && kept->freshUntil.isValid()) {
        debugFeed(
            rss_url, QStringLiteral("fresh until %1, not asked").arg(kept->freshUntil.toString(Qt::ISODate)));
        return *keptArticle;
    }

    // Conditions go only with an article to fall back on, so that a 304
    // always has one; validators are never kept without it.
    const HttpConditions conditions = keptArticle ? kept->validators : HttpConditions {};
    if (redirected)
        debugFeed(rss_url, QStringLiteral("asked at %1, where it moved for good").arg(asked));
    if (conditions.any())
        debugFeed(rss_url,
            QStringLiteral("asked conditionally: %1").arg(conditionsShown(revisitConditions(conditions))));
    const HttpResult result = download(m_client, asked, conditions);
    const QDateTime now = memory.now();
    return std::visit(overloaded {
                          [&](const HttpResponse &response) -> FeedReadResult {
                              const QString target
                                  = nextPermanentAddress(rss_url, redirected ? asked : QString(), response);
                              if (response.status == 304 && keptArticle) {
                                  debugFeed(
                                      rss_url, QStringLiteral("unchanged (304), the kept article stands"));
                                  memory.keep(rss_url, revalidated(*kept, response, target, now));
                                  return *keptArticle;
                              }
                              if (!isSuccess(response))
                                  return notAFeed(response);
                              FeedReadResult outcome = articleOf(response, encode);
                              memory.keep(rss_url, answered(response, outcome, encode, target, now));
                              return outcome;
                          },
                          [&](const HttpFailure &failure) -> FeedReadResult {
                              if (const auto pause = retryAfterHold(failure.status, failure.cache, now)) {
                                  // The server that refused, and the one this feed asks
                                  // first, which would only lead there again.
                                  memory.hold(httpOrigin(failure.address), *pause);
                                  memory.hold(origin, *pause);
                                  debugFeed(rss_url,
                                      QStringLiteral("status %1: %2 and %3 held for %4 s")
                                          .arg(failure.status)
                                          .arg(httpOrigin(failure.address), origin)
                                          .arg(pause->count()));
                              }
                              if (redirected && targetIsGone(failure)) {
                                  KeptFeed withoutTarget = *kept;
                                  withoutTarget.permanentAddress.clear();
                                  memory.keep(rss_url, withoutTarget);
                              }
                              return FeedDownloadFailed { failure.reason };
                          },
                      },
        result);
}
