#pragma once

// One visit of a feed with the feed memory, as two decisions around the
// downloads: planVisit() reads what is kept (and the clock) and says what the
// visit does, the reader downloads what the plan names, and concludeVisit()
// reads the answers and says what the visit reads as, what to keep and which
// servers to leave alone. Both are pure, so that every rule of the memory can
// be shown from a table, without a server; the reader only carries them out.

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"

#include "net/httpclient.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

// What the memory holds that bears on one visit, read at its start.
struct VisitMemory {
    // As FeedMemory::find gave it for the feed's address.
    std::optional<KeptFeed> feed;
    // The origins (httpOrigin) that asked to be left alone and are still
    // held; only those the visit could ask need be named.
    QSet<QString> heldOrigins;
};

// The visit reads as the kept article without asking anyone: it is fresh, or
// the server it would ask is held.
struct UseKeptArticle {
    LatestArticle article;
    QString why; // for the debug line
};

// The server the visit would ask is held and no article is kept.
struct FailWhileHeld {
    QString origin;
};

// The visit downloads.
struct AskFeed {
    // The feed's own address, or the target of a permanent redirection.
    QString address;
    bool atTarget = false;
    // Sent with every download of the visit; only with an article to fall
    // back on, so that a 304 always has one.
    HttpConditions conditions;
    std::optional<LatestArticle> keptArticle;
    // The feed's own address, asked when the target gives no feed; nullopt
    // when the visit asks the feed's own address first or its server is held.
    std::optional<QString> fallback;
};

using VisitPlan = std::variant<UseKeptArticle, FailWhileHeld, AskFeed>;

// One download of the visit and what it reads as by itself: the article of
// a 2xx answer's body or why it gave none, FeedDownloadFailed for any other
// result (a 304 included: only the plan knows what it stands for).
struct FeedAnswer {
    QString asked;
    HttpResult result;
    FeedReadResult read;
};

struct OriginHold {
    QString origin;
    std::chrono::seconds duration;

    bool operator==(const OriginHold &) const = default;
};

struct VisitOutcome {
    FeedReadResult result;
    // What the memory keeps for the feed after the visit; nullopt when the
    // visit taught nothing and what is kept stays as it is.
    std::optional<KeptFeed> keep;
    QList<OriginHold> holds;
    // The decisions taken, for the debug lines.
    QStringList decisions;
};

// The visit from what is kept: rss_url as the service sent it, encode the
// blog's (an article read under another encode is no match).
VisitPlan planVisit(
    const QString &rss_url, const QString &encode, const VisitMemory &memory, const QDateTime &now);

// Whether the answer to the plan's first download calls for its fallback:
// it gave no feed, and did not ask to be left alone (the fallback's
// permanent redirection would lead straight back to it).
bool callsForFallback(const AskFeed &plan, const FeedAnswer &first, const QDateTime &now);

// The answers of the visit, in the order asked (the plan's address, then the
// fallback when it was asked), against what was kept at its start.
VisitOutcome concludeVisit(const QString &rss_url, const QString &encode, const std::optional<KeptFeed> &kept,
    const AskFeed &plan, const QList<FeedAnswer> &answers, const QDateTime &now);
