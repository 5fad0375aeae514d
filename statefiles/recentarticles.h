#pragma once

// The articles announced lately, newest first: the user's record of what came
// and whether its note was seen, kept in the working folder beside the other
// state files, since it belongs to the same account. corvane adds an article
// as it starts its note; the note says afterwards whether it was shown or gave
// way to later notes while the desktop wanted quiet, so that no announced
// article is lost unseen.
//
// It lives in one small JSON file, replaced whole (platform::saveWholeFile)
// by every change. Both programs change it, several notes at once, so each
// change is a read, change and save under a lock on a file beside it
// (platform::FileLock); a reader needs no lock, as it sees the old file or
// the new one. It is bounded: the newest maxArticles, none older than maxAge.
// A file that is damaged, too large, unreadable or of another format is
// passed over as an empty list and written anew at the next change; nothing
// about it is ever fatal, and a failed write costs only the entry.
//
// It never holds a password: user names and passwords are taken out of every
// address in it, and it does not hold the account.

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

// What became of an article's note, as far as anyone could tell.
enum class NoteOutcome {
    Started, // corvane started the note; it has said nothing since (yet)
    Shown, // the note came up on screen
    GaveWay, // the note waited for quiet and gave way to later ones, unseen
    NotStarted, // the note program could not be started
};

struct RecentArticle {
    QDateTime announced {}; // UTC; null when recorded: now
    QString blogName {};
    QString title {};
    QString link {};
    QString id {};
    NoteOutcome outcome = NoteOutcome::Started;

    bool operator==(const RecentArticle &) const = default;
};

// The list's file in the working folder.
inline const QString recentArticlesFileName = QStringLiteral("recent.json");

class RecentArticles {
public:
    static constexpr int maxArticles = 20;
    static constexpr std::chrono::seconds maxAge = std::chrono::days(30);
    // Twenty articles fit many times over; a larger file is not read.
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    // A longer blog name, title or id is cut; a longer link is not kept.
    static constexpr qsizetype maxTextLength = 1000;
    static constexpr qsizetype maxLinkLength = 4096;

    // The wall clock, in UTC; tests bring their own.
    using Clock = std::function<QDateTime()>;

    explicit RecentArticles(QString filePath = recentArticlesFileName, Clock clock = {});

    QString filePath() const { return m_filePath; }

    // The list as the file holds it now, newest first, without what has
    // expired; empty when there is no file or it is passed over. Never throws.
    QList<RecentArticle> articles() const;

    // Adds an article the program started a note for; or, for a note's
    // outcome, marks the newest article of the same blog and link that is
    // still Started, adding the article when there is none (a note started
    // by hand, or one whose entry was pushed out). False when the file could
    // not be written. Never throws.
    bool record(const RecentArticle &article);

private:
    QDateTime now() const;

    QString m_filePath;
    Clock m_clock;
};
