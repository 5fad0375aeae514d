// The two decisions of a feed visit: what to ask, and what the answers teach.

#include "main/engine/feedvisit.h"

#include "common/base/overloaded.h"
#include "net/addressresolution.h"
#include "net/httpcaching.h"

namespace {

std::optional<LatestArticle> articleFor(const std::optional<KeptFeed> &kept, const QString &encode)
{
    if (kept && kept->article && kept->encode == encode)
        return kept->article;
    return std::nullopt;
}

bool isFreshAt(const KeptFeed &feed, const QDateTime &now)
{
    return feed.freshUntil.isValid() && now < feed.freshUntil;
}

// Where to ask next time: where the answer's permanent redirections led, else
// the target that was asked (an answer from there led no further). Without
// user name and password, which the client never sends anyway.
QString nextPermanentAddress(const QString &rss_url, const QString &targetAsked, const HttpResponse &response)
{
    const QString target = response.permanentAddress.isEmpty() ? targetAsked : response.permanentAddress;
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

// A client error to a conditional request may be the conditions' fault (a
// firewall that takes an odd date for an attack, a server that mishandles
// If-None-Match); the validators go, so that they cannot fail the feed for
// good, and the next visit asks plainly. 429 is about the pace, not them.
bool mayBeRefusedForItsConditions(const HttpFailure &failure)
{
    return failure.status >= 400 && failure.status <= 499 && failure.status != 429;
}

std::optional<std::chrono::seconds> holdAskedBy(const FeedAnswer &answer, const QDateTime &now)
{
    const auto *failure = std::get_if<HttpFailure>(&answer.result);
    if (!failure)
        return std::nullopt;
    return retryAfterHold(failure->status, failure->cache, now);
}

// The visit so far: what it reads as, and what it has taught.
struct Lessons {
    FeedReadResult result = FeedDownloadFailed {};
    // nullopt: nothing learned yet, what is kept stays as it is.
    std::optional<KeptFeed> learned;
    QList<OriginHold> holds;
    QStringList decisions;
    // Whether the last server asked answered at all (a redirection counts).
    bool serverAnswered = false;
    // Whether its client error may have been the validators' fault.
    bool validatorsRefused = false;
};

// One answer, asked with the plan's conditions, on top of base: what was kept
// before it, less what the earlier answers of the visit took away.
// permanentUntil is that of the target asked, null at the feed's own address.
void learnFrom(Lessons &lessons, const QString &rss_url, const QString &encode, const AskFeed &plan,
    const FeedAnswer &answer, bool atTarget, const KeptFeed &base, const QDateTime &permanentUntil,
    const QDateTime &now)
{
    lessons.result = answer.read;
    lessons.serverAnswered = true;
    std::visit(overloaded {
                   [&](const HttpResponse &response) {
                       const QString target
                           = nextPermanentAddress(rss_url, atTarget ? answer.asked : QString(), response);
                       if (response.status == 304 && plan.keptArticle) {
                           // The article stands, with the validators that were sent
                           // (they just matched) as the answer renews them, and the
                           // freshness it brings; one that names none leaves the
                           // last one's. A server may change its ETag every time.
                           lessons.decisions += QStringLiteral("unchanged (304), the kept article stands");
                           lessons.result = *plan.keptArticle;
                           KeptFeed feed = base;
                           feed.validators = plan.conditions;
                           feed.permanentAddress = target;
                           feed.permanentUntil = permanentUntil;
                           if (forbidsStoring(response.cache)) {
                               feed.article.reset();
                               lessons.learned = std::move(feed);
                               return;
                           }
                           if (!response.cache.etag.isEmpty())
                               feed.validators.ifNoneMatch = response.cache.etag;
                           if (!response.cache.lastModified.isEmpty())
                               feed.validators.ifModifiedSince = response.cache.lastModified;
                           const bool namesFreshness
                               = !response.cache.cacheControl.isEmpty() || !response.cache.expires.isEmpty();
                           keepFreshness(feed,
                               namesFreshness ? freshnessLifetime(response.cache, now) : feed.freshFor, now);
                           lessons.learned = std::move(feed);
                           return;
                       }
                       const auto *article = std::get_if<LatestArticle>(&answer.read);
                       if (!article) {
                           // A 2xx whose body gives no feed forgets the feed: a
                           // target that does not read is not remembered either. An
                           // answer that holds no feed at all teaches nothing.
                           if (response.status >= 200 && response.status <= 299)
                               lessons.learned = KeptFeed {};
                           return;
                       }
                       // What it gave replaces what was kept.
                       KeptFeed feed;
                       feed.permanentAddress = target;
                       feed.permanentUntil = permanentUntil;
                       if (!forbidsStoring(response.cache)) {
                           feed.validators = { response.cache.etag, response.cache.lastModified };
                           feed.article = *article;
                           feed.encode = encode;
                           keepFreshness(feed, freshnessLifetime(response.cache, now), now);
                       }
                       lessons.learned = std::move(feed);
                   },
                   [&](const HttpFailure &failure) {
                       if (const auto pause = retryAfterHold(failure.status, failure.cache, now)) {
                           // The server that refused, and the one this visit asked,
                           // which would only lead there again.
                           const QString refused = httpOrigin(failure.address);
                           const QString asked = httpOrigin(answer.asked);
                           lessons.holds += OriginHold { refused, *pause };
                           if (asked != refused)
                               lessons.holds += OriginHold { asked, *pause };
                           lessons.decisions += QStringLiteral("status %1: %2 and %3 held for %4 s")
                                                    .arg(failure.status)
                                                    .arg(refused, asked)
                                                    .arg(pause->count());
                       }
                       if (plan.conditions.any() && mayBeRefusedForItsConditions(failure)) {
                           lessons.decisions
                               += QStringLiteral("status %1 to a conditional request: the validators go")
                                      .arg(failure.status);
                           KeptFeed feed = base;
                           feed.validators = {};
                           lessons.learned = std::move(feed);
                           lessons.validatorsRefused = true;
                       }
                       // A status, or a redirection before the failure, is an answer
                       // from the address asked; a refused connection, a name that
                       // does not resolve or a failed handshake is none.
                       lessons.serverAnswered = failure.status != 0 || !failure.permanentAddress.isEmpty();
                   },
               },
        answer.result);
}

} // namespace

VisitPlan planVisit(
    const QString &rss_url, const QString &encode, const VisitMemory &memory, const QDateTime &now)
{
    const std::optional<KeptFeed> &kept = memory.feed;
    const std::optional<LatestArticle> keptArticle = articleFor(kept, encode);
    if (keptArticle && isFreshAt(*kept, now))
        return UseKeptArticle { *keptArticle,
            QStringLiteral("fresh until %1, not asked").arg(kept->freshUntil.toString(Qt::ISODate)) };

    AskFeed ask;
    ask.atTarget = kept && !kept->permanentAddress.isEmpty();
    ask.address = ask.atTarget ? kept->permanentAddress : rss_url;
    const QString origin = httpOrigin(ask.address);
    if (memory.heldOrigins.contains(origin)) {
        if (keptArticle)
            return UseKeptArticle { *keptArticle,
                QStringLiteral("held, not asked: %1 asked to be left alone").arg(origin) };
        return FailWhileHeld { origin };
    }
    if (keptArticle) {
        ask.conditions = kept->validators;
        ask.keptArticle = keptArticle;
    }
    // A target that gives no feed may have died while the feed's own address
    // serves again, or never have been the blog's (a redirection planted on
    // the way): the same visit then asks the feed's own address, unless its
    // server asked to be left alone.
    if (ask.atTarget && !memory.heldOrigins.contains(httpOrigin(rss_url)))
        ask.fallback = rss_url;
    return ask;
}

bool callsForFallback(const AskFeed &plan, const FeedAnswer &first, const QDateTime &now)
{
    if (!plan.fallback)
        return false;
    const bool gaveFeed = std::holds_alternative<LatestArticle>(first.read)
        || (plan.keptArticle && std::holds_alternative<HttpResponse>(first.result)
            && std::get<HttpResponse>(first.result).status == 304);
    return !gaveFeed && !holdAskedBy(first, now);
}

VisitOutcome concludeVisit(const QString &rss_url, const QString &encode, const std::optional<KeptFeed> &kept,
    const AskFeed &plan, const QList<FeedAnswer> &answers, const QDateTime &now)
{
    const KeptFeed before = kept.value_or(KeptFeed {});
    Lessons lessons;
    if (answers.isEmpty())
        return VisitOutcome { FeedDownloadFailed { QStringLiteral("nothing was asked") }, std::nullopt, {},
            {} };
    // A target's time runs from when the feed's own address led there; asking
    // the target itself does not renew it.
    learnFrom(lessons, rss_url, encode, plan, answers.first(), plan.atTarget, before,
        plan.atTarget ? before.permanentUntil : QDateTime(), now);
    if (answers.size() > 1) {
        // The fallback: whatever the feed's own address answers replaces the
        // target. Of the target's answer, which gave no feed, only a refusal
        // of the validators lasts; when the feed's own address gives no answer
        // either, that stands and the target is asked again next visit.
        KeptFeed taught = before;
        if (lessons.validatorsRefused)
            taught.validators = {};
        KeptFeed withoutTarget = taught;
        withoutTarget.permanentAddress.clear();
        withoutTarget.permanentUntil = {};
        Lessons atOwnAddress;
        atOwnAddress.decisions = lessons.decisions;
        atOwnAddress.holds = lessons.holds;
        learnFrom(atOwnAddress, rss_url, encode, plan, answers.at(1), false, withoutTarget, QDateTime(), now);
        if (!atOwnAddress.learned && atOwnAddress.serverAnswered)
            atOwnAddress.learned = withoutTarget;
        else if (!atOwnAddress.learned && lessons.validatorsRefused)
            atOwnAddress.learned = taught;
        lessons = std::move(atOwnAddress);
    }
    return VisitOutcome { std::move(lessons.result), std::move(lessons.learned), std::move(lessons.holds),
        std::move(lessons.decisions) };
}
