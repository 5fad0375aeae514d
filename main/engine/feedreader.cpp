#include "main/engine/feedreader.h"

#include "main/engine/feedmemory.h"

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
        // Relative links resolve against the address without its user name
        // and password: the link goes into the note's command line, which
        // every local user can read, and into the working folder.
        source.address = addressWithoutUserInfo(response.address).value_or(QString());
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
// Without user name and password, which the client never sends anyway.
QString nextPermanentAddress(const QString &rss_url, const QString &asked, const HttpResponse &response)
{
    const QString target = response.permanentAddress.isEmpty() ? asked : response.permanentAddress;
    const std::optional<QString> bare = addressWithoutUserInfo(target);
    if (!bare || bare == addressWithoutUserInfo(rss_url))
        return {};
    return *bare;
}

void keepFreshness(KeptFeed &feed, std::chrono::seconds lifetime, const QDateTime &now)
{
    feed.freshFor = lifetime;
    feed.freshUntil = lifetime.count() > 0 ? now.addSecs(lifetime.count()) : QDateTime();
}

// A feed answered 200: what it gave replaces what was kept. A target whose
// answer does not read is not remembered: the next visit asks the feed's own
// address again. permanentUntil is that of the target that was asked, null
// for one just learned.
KeptFeed answered(const HttpResponse &response, const FeedReadResult &outcome, const QString &encode,
    const QString &permanentAddress, const QDateTime &permanentUntil, const QDateTime &now)
{
    KeptFeed feed;
    const auto *article = std::get_if<LatestArticle>(&outcome);
    if (!article)
        return feed;
    feed.permanentAddress = permanentAddress;
    feed.permanentUntil = permanentUntil;
    if (forbidsStoring(response.cache))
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

// A client error to a conditional request may be the conditions' fault (a
// firewall that takes an odd date for an attack, a server that mishandles
// If-None-Match); the validators go, so that they cannot fail the feed for
// good, and the next visit asks plainly. 429 is about the pace, not them.
bool mayBeRefusedForItsConditions(const HttpFailure &failure)
{
    return failure.status >= 400 && failure.status <= 499 && failure.status != 429;
}

// One download with the memory: what the visit reads as, and what the memory
// should hold for the feed after it.
struct Attempt {
    FeedReadResult result;
    // nullopt: nothing learned, what is kept stays as it is.
    std::optional<KeptFeed> learned;
    // Whether a server answered at all (a redirection counts).
    bool serverAnswered = false;
};

FeedReadResult settle(FeedMemory &memory, const QString &rss_url, Attempt attempt)
{
    if (attempt.learned)
        memory.keep(rss_url, std::move(*attempt.learned));
    return std::move(attempt.result);
}

std::optional<FeedReadResult> whileHeld(FeedMemory &memory, const QString &rss_url, const QString &asked,
    const std::optional<LatestArticle> &keptArticle)
{
    const QString origin = httpOrigin(asked);
    if (!memory.isHeld(origin))
        return std::nullopt;
    debugFeed(rss_url, QStringLiteral("held, not asked: %1 asked to be left alone").arg(origin));
    if (keptArticle)
        return *keptArticle;
    return FeedDownloadFailed {
        QStringLiteral("not asked, %1 asked to be left alone for now, and no article is kept").arg(origin)
    };
}

// One download of the feed, at its own address or at a remembered target.
// The feed's own address is not asked while its server is held.
Attempt askOnce(HttpClient &client, FeedMemory &memory, const QString &rss_url, const QString &encode,
    const std::optional<KeptFeed> &kept, const std::optional<LatestArticle> &keptArticle,
    const QString &asked)
{
    if (asked == rss_url) {
        if (auto held = whileHeld(memory, rss_url, asked, keptArticle))
            return Attempt { std::move(*held), std::nullopt, false };
    }
    const bool atTarget = asked != rss_url;
    const QString origin = httpOrigin(asked);
    // Conditions go only with an article to fall back on, so that a 304
    // always has one; validators are never kept without it.
    const HttpConditions conditions = keptArticle ? kept->validators : HttpConditions {};
    if (conditions.any())
        debugFeed(rss_url,
            QStringLiteral("asked conditionally: %1").arg(conditionsShown(revisitConditions(conditions))));
    const HttpResult result = download(client, asked, conditions);
    const QDateTime now = memory.now();
    // A target's time runs from when the feed's own address led there; asking
    // the target itself does not renew it.
    const QDateTime permanentUntil = atTarget ? kept->permanentUntil : QDateTime();
    return std::visit(
        overloaded {
            [&](const HttpResponse &response) -> Attempt {
                const QString target = nextPermanentAddress(rss_url, atTarget ? asked : QString(), response);
                if (response.status == 304 && keptArticle) {
                    debugFeed(rss_url, QStringLiteral("unchanged (304), the kept article stands"));
                    KeptFeed feed = revalidated(*kept, response, target, now);
                    feed.permanentUntil = permanentUntil;
                    return Attempt { *keptArticle, std::move(feed), true };
                }
                if (!isSuccess(response))
                    return Attempt { notAFeed(response), std::nullopt, true };
                FeedReadResult outcome = articleOf(response, encode);
                KeptFeed feed = answered(response, outcome, encode, target, permanentUntil, now);
                return Attempt { std::move(outcome), std::move(feed), true };
            },
            [&](const HttpFailure &failure) -> Attempt {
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
                std::optional<KeptFeed> learned;
                if (conditions.any() && mayBeRefusedForItsConditions(failure)) {
                    debugFeed(rss_url,
                        QStringLiteral("status %1 to a conditional request: the validators go")
                            .arg(failure.status));
                    learned = *kept;
                    learned->validators = {};
                }
                // A status, or a redirection before the failure, is an answer
                // from the address asked; a refused connection, a name that
                // does not resolve or a failed handshake is none.
                const bool serverAnswered = failure.status != 0 || !failure.permanentAddress.isEmpty();
                return Attempt { FeedDownloadFailed { failure.reason }, std::move(learned), serverAnswered };
            },
        },
        result);
}

} // namespace

FeedReader::FeedReader(HttpClient &client) : m_client(client)
{
}

FeedReader::FeedReader(HttpClient &client, FeedMemory &memory) : m_client(client), m_memory(&memory)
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
    FeedMemory &memory = *m_memory;
    const std::optional<KeptFeed> kept = memory.find(rss_url);
    std::optional<LatestArticle> keptArticle;
    if (kept && kept->article && kept->encode == encode)
        keptArticle = kept->article;
    if (keptArticle && kept->freshUntil.isValid()) {
        debugFeed(
            rss_url, QStringLiteral("fresh until %1, not asked").arg(kept->freshUntil.toString(Qt::ISODate)));
        return *keptArticle;
    }

    const bool redirected = kept && !kept->permanentAddress.isEmpty();
    if (!redirected)
        return settle(
            memory, rss_url, askOnce(m_client, memory, rss_url, encode, kept, keptArticle, rss_url));
    if (const auto held = whileHeld(memory, rss_url, kept->permanentAddress, keptArticle))
        return *held;
    debugFeed(rss_url, QStringLiteral("asked at %1, where it moved for good").arg(kept->permanentAddress));
    Attempt atTarget = askOnce(m_client, memory, rss_url, encode, kept, keptArticle, kept->permanentAddress);
    if (std::holds_alternative<LatestArticle>(atTarget.result))
        return settle(memory, rss_url, std::move(atTarget));

    // The target gave no feed, in whatever way: it may have died while the
    // feed's own address serves again, or never have been the blog's (a
    // redirection planted on the way). The same visit asks the feed's own
    // address, and what that answers replaces the target; when nothing
    // answers there either, the target stays for the next visit.
    // While the feed's own server asks to be left alone (the target's refusal
    // may have just held it, on the same server) the visit fails as it did.
    if (memory.isHeld(httpOrigin(rss_url)))
        return std::move(atTarget.result);
    debugFeed(rss_url,
        QStringLiteral("%1 gave no feed, asking the feed's own address").arg(kept->permanentAddress));
    KeptFeed withoutTarget = *kept;
    withoutTarget.permanentAddress.clear();
    withoutTarget.permanentUntil = {};
    Attempt atOrigin = askOnce(m_client, memory, rss_url, encode, withoutTarget, keptArticle, rss_url);
    if (atOrigin.serverAnswered && !atOrigin.learned)
        atOrigin.learned = withoutTarget;
    return settle(memory, rss_url, std::move(atOrigin));
}
