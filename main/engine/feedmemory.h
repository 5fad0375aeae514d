#pragma once

// What the program remembers of each feed between visits and between runs,
// so that a blog's server is asked only when it has to be and then with the
// validators of its last answer: per feed address the ETag and Last-Modified
// as received, the article the feed gave then and the blog encode it was read
// with, how long that answer is fresh, where a permanent redirection leads;
// per origin (scheme, host, port) how long its server asked to be left alone.
//
// It lives in one file, $XDG_CACHE_HOME/corvane/feeds.json, read at the first
// use and replaced whole (a new file renamed over the old) by save(). Losing
// it costs only bytes on the wire, so a file that is damaged, cut short, too
// large, unreadable, a folder or of a newer format is passed over and a new
// one written in its place, and a failed write is passed over too: nothing of
// the working folder and no status line ever depends on it.
//
// Every memory ends: freshness after an hour at most, holds after six hours,
// the kept article (and the validators that stand for it) a week after the
// answer that gave it, a permanent redirection thirty days after it was
// learned. Past that the feed's own address is asked again, as if nothing
// were kept.
//
// It never holds a password: feeds are kept under their address without user
// name and password, and an address that would carry them (a redirection's
// target, an article's link) is not kept.
//
// One thread at a time; the worker owns its use.

#include "feeds/feedparser.h"
#include "net/httpclient.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct KeptFeed {
    // The ETag and Last-Modified of the last answer that gave the feed,
    // exactly as received; sent back as its conditions.
    HttpConditions validators;
    // What the feed gave then, and the blog encode it was read with: another
    // encode may read the same bytes otherwise, so it is no match.
    std::optional<LatestArticle> article;
    QString encode;
    // The article and its validators stand for the feed until then (UTC): a
    // server that answers 304 whatever changed must not hide new articles for
    // good. Null: from the moment it is kept, for maxArticleAge.
    QDateTime articleUntil;
    // The feed is not asked before this moment (UTC); null when it is to be
    // asked at every visit. freshFor is the lifetime it came from, for a 304
    // that names none of its own.
    QDateTime freshUntil;
    std::chrono::seconds freshFor { 0 };
    // Where the 301 or 308 redirections of the feed's address led; empty when
    // the address is asked itself. Followed until permanentUntil, which is
    // null for a target just learned: from the moment it is kept, for
    // maxPermanentAge.
    QString permanentAddress;
    QDateTime permanentUntil;
};

// The wall clock, in UTC; tests bring their own.
using WallClock = std::function<QDateTime()>;

class FeedMemory {
public:
    // Bounds: a feed past maxFeeds pushes out the one used longest ago; a
    // value (an address, a validator, a title, a link, an encode) of more than
    // maxValueBytes is not kept, and an article that cannot be kept takes its
    // validators and freshness with it, since a 304 could not be answered
    // from it.
    static constexpr int maxFeeds = 5000;
    static constexpr qsizetype maxValueBytes = 1024;
    static constexpr int maxHeldOrigins = 5000;
    // How long a kept article and a permanent redirection stand at most; a
    // moment further off than these (a clock turned back, a file tampered
    // with) counts as passed.
    static constexpr std::chrono::seconds maxArticleAge = std::chrono::days(7);
    static constexpr std::chrono::seconds maxPermanentAge = std::chrono::days(30);
    // Far above what the bounds let a file grow to in practice; a larger file
    // is not read, and a save that would be larger drops the oldest feeds.
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

    // filePath empty: remembered for the life of the object only.
    explicit FeedMemory(QString filePath = defaultFilePath(), WallClock clock = {});
    FeedMemory(const FeedMemory &) = delete;
    FeedMemory &operator=(const FeedMemory &) = delete;

    // $XDG_CACHE_HOME/corvane/feeds.json (~/.cache/corvane/ by default);
    // empty when the system names no cache folder.
    static QString defaultFilePath();
    QString filePath() const { return m_filePath; }

    QDateTime now() const;

    // What is kept for the address, which counts as its use; what has
    // expired is forgotten first. The address is the feed's as the service
    // gave it, user name and password included: they are taken off here.
    std::optional<KeptFeed> find(const QString &address);
    // Replaces what is kept for the address, within the bounds above. The
    // same feed again, its expiry moments aside, keeps the moments it had, so
    // that a feed answering alike at every visit does not push them on.
    void keep(const QString &address, KeptFeed feed);
    void forget(const QString &address);

    // Whether the origin (net/httpcaching.h's httpOrigin) asked to be left
    // alone until a moment still to come.
    bool isHeld(const QString &origin);
    void hold(const QString &origin, std::chrono::seconds duration);

    // Writes the file when something changed since it was read or last
    // written; false when that failed (the memory stays as it is and the next
    // save tries again). Never throws.
    bool save();

private:
    struct Slot {
        KeptFeed feed;
        quint64 lastUse = 0;
    };

    void loadOnce();
    void readFile();
    QByteArray serialized(int skipOldest) const;
    void dropLeastRecentlyUsed();

    QString m_filePath;
    WallClock m_clock;
    bool m_loaded = false;
    bool m_changed = false;
    quint64 m_useCounter = 0;
    QHash<QString, Slot> m_feeds;
    QHash<QString, QDateTime> m_holds;
};
