#pragma once

// The program's logging categories, one per component, and the one rule for
// what a line may hold. They are switched as any Qt program's categories are
// (QT_LOGGING_RULES="corvane.*.debug=true"); by default warnings and
// information go to standard error, debug lines only when asked for.
//
// - corvane.net: the web client's decisions (proxy, redirections, the
//   desktop's proxy answers);
// - corvane.feeds: every feed that failed, and the feed memory's decisions
//   (fresh, held, asked conditionally) and its file;
// - corvane.service: every request to the service that failed;
// - corvane.worker: the cycle (which blog, why it was passed over);
// - corvane.notes: starting the note program; in the note program, a note
//   held back while the desktop wants quiet, and one that gave way unseen;
//   in both, the list of recent articles passed over or not written;
// - corvane.handover: the main program's socket for later starts in its
//   folder, and what each of them asked.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(netLog)
Q_DECLARE_LOGGING_CATEGORY(feedsLog)
Q_DECLARE_LOGGING_CATEGORY(serviceLog)
Q_DECLARE_LOGGING_CATEGORY(workerLog)
Q_DECLARE_LOGGING_CATEGORY(notesLog)
Q_DECLARE_LOGGING_CATEGORY(handoverLog)

// Longest line written, in characters, before "..." ends it: a journal keeps
// one line per failure, and a server's megabyte header stays out of it.
inline constexpr qsizetype maxLogLineLength = 500;

// The text with the user info (user name, password) of every address in it
// taken out: "https://me:secret@host/feed" becomes "https://host/feed".
// Addresses are found as browsers read them, so "http:\\me:secret@host" and
// "http:me:secret@host" lose theirs too.
QString withoutCredentials(const QString &text);

// What a log line may hold of a text: no credentials, one line (line breaks
// become blanks), at most maxLogLineLength characters. Credentials go before
// the cut, so that a cut cannot leave half a password without its "@".
QString logLine(const QString &text);
