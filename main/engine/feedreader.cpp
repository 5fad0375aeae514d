#include "main/engine/feedreader.h"

#include "main/engine/feedmemory.h"
#include "main/engine/feedvisit.h"

#include "common/base/diagnostics.h"

#include "common/base/overloaded.h"
#include "net/addressresolution.h"
#include "net/httpcaching.h"
#include "net/httpclient.h"

#include <QSet>
#include <QStringList>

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

// One download and what it reads as by itself.
FeedAnswer askFeed(
    HttpClient &client, const QString &address, const HttpConditions &conditions, const QString &encode)
{
    FeedAnswer answer { address, download(client, address, conditions), FeedDownloadFailed {} };
    answer.read = std::visit(overloaded {
                                 [](const HttpFailure &failure) -> FeedReadResult {
                                     return FeedDownloadFailed { failure.reason };
                                 },
                                 [&](const HttpResponse &response) -> FeedReadResult {
                                     if (!isSuccess(response))
                                         return notAFeed(response);
                                     return articleOf(response, encode);
                                 },
                             },
        answer.result);
    return answer;
}

// The origins the visit could ask that are held now: where a remembered
// target leads, and the feed's own.
QSet<QString> heldAmong(FeedMemory &memory, const QString &rss_url, const std::optional<KeptFeed> &kept)
{
    QSet<QString> held;
    QStringList origins { httpOrigin(rss_url) };
    if (kept && !kept->permanentAddress.isEmpty())
        origins += httpOrigin(kept->permanentAddress);
    for (const QString &origin : std::as_const(origins)) {
        if (!origin.isEmpty() && memory.isHeld(origin))
            held.insert(origin);
    }
    return held;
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
    return askFeed(m_client, rss_url, {}, encode).read;
}

FeedReadResult FeedReader::readRemembering(const QString &rss_url, const QString &encode)
{
    FeedMemory &memory = *m_memory;
    VisitMemory recalled;
    recalled.feed = memory.find(rss_url);
    recalled.heldOrigins = heldAmong(memory, rss_url, recalled.feed);
    const VisitPlan plan = planVisit(rss_url, encode, recalled, memory.now());

    return std::visit(
        overloaded {
            [&](const UseKeptArticle &use) -> FeedReadResult {
                debugFeed(rss_url, use.why);
                return use.article;
            },
            [&](const FailWhileHeld &held) -> FeedReadResult {
                debugFeed(
                    rss_url, QStringLiteral("held, not asked: %1 asked to be left alone").arg(held.origin));
                return FeedDownloadFailed { QStringLiteral(
                    "not asked, %1 asked to be left alone for now, and no article is kept")
                                                .arg(held.origin) };
            },
            [&](const AskFeed &ask) -> FeedReadResult {
                if (ask.atTarget)
                    debugFeed(
                        rss_url, QStringLiteral("asked at %1, where it moved for good").arg(ask.address));
                if (ask.conditions.any())
                    debugFeed(rss_url,
                        QStringLiteral("asked conditionally: %1")
                            .arg(conditionsShown(revisitConditions(ask.conditions))));
                QList<FeedAnswer> answers { askFeed(m_client, ask.address, ask.conditions, encode) };
                if (callsForFallback(ask, answers.first(), memory.now())) {
                    debugFeed(rss_url,
                        QStringLiteral("%1 gave no feed, asking the feed's own address").arg(ask.address));
                    answers += askFeed(m_client, *ask.fallback, ask.conditions, encode);
                }
                VisitOutcome outcome
                    = concludeVisit(rss_url, encode, recalled.feed, ask, answers, memory.now());
                for (const QString &decision : std::as_const(outcome.decisions))
                    debugFeed(rss_url, decision);
                for (const OriginHold &hold : std::as_const(outcome.holds))
                    memory.hold(hold.origin, hold.duration);
                if (outcome.keep)
                    memory.keep(rss_url, std::move(*outcome.keep));
                return std::move(outcome.result);
            },
        },
        plan);
}
