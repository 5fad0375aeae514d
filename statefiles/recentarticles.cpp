// The list of recent articles and its file.

#include "statefiles/recentarticles.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"
#include "platform/core.h"
#include "statefiles/jsonstatefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

namespace {

const JsonStateFormat fileFormat {
    .name = QStringLiteral("corvane recent articles"),
    .version = 1,
    .maxBytes = RecentArticles::maxFileBytes,
    .description = QStringLiteral("a list of recent articles"),
};

namespace Key {
const QString articles = QStringLiteral("articles");
const QString announced = QStringLiteral("announced");
const QString blogName = QStringLiteral("blog");
const QString title = QStringLiteral("title");
const QString link = QStringLiteral("link");
const QString id = QStringLiteral("id");
const QString outcome = QStringLiteral("note");
} // namespace Key

const std::pair<NoteOutcome, QString> outcomeNames[] = {
    { NoteOutcome::Started, QStringLiteral("started") },
    { NoteOutcome::Shown, QStringLiteral("shown") },
    { NoteOutcome::GaveWay, QStringLiteral("gave way") },
    { NoteOutcome::NotStarted, QStringLiteral("not started") },
};

// A writer holds the lock for one small read and save; one that kept it this
// long is stuck (stopped, say), and the change is made without it.
constexpr int lockPatienceMs = 2000;

QString outcomeName(NoteOutcome outcome)
{
    for (const auto &[value, name] : outcomeNames) {
        if (value == outcome)
            return name;
    }
    return {};
}

std::optional<NoteOutcome> outcomeNamed(const QString &name)
{
    for (const auto &[value, known] : outcomeNames) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

// Never half a character: a cut between a surrogate pair's halves would
// leave a text no JSON writer can encode.
QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    if (text[length - 1].isHighSurrogate())
        --length;
    return text.left(length);
}

// The article as the file may hold it: no user name or password in any of
// its texts (a feed's title or link can carry an address with them), and
// within the bounds.
RecentArticle bounded(RecentArticle article)
{
    article.blogName = cut(withoutCredentials(article.blogName), RecentArticles::maxTextLength);
    article.title = cut(withoutCredentials(article.title), RecentArticles::maxTextLength);
    article.id = cut(withoutCredentials(article.id), RecentArticles::maxTextLength);
    article.link = withoutCredentials(article.link);
    if (article.link.size() > RecentArticles::maxLinkLength)
        article.link.clear();
    return article;
}

bool isSameNote(const RecentArticle &a, const RecentArticle &b)
{
    return a.id == b.id && a.link == b.link;
}

QJsonObject articleObject(const RecentArticle &article)
{
    return QJsonObject {
        { Key::announced, article.announced.toSecsSinceEpoch() },
        { Key::blogName, article.blogName },
        { Key::title, article.title },
        { Key::link, article.link },
        { Key::id, article.id },
        { Key::outcome, outcomeName(article.outcome) },
    };
}

// One article as record() wrote it; nullopt for anything else.
std::optional<RecentArticle> readArticle(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue announced = object.value(Key::announced);
    const QJsonValue outcome = object.value(Key::outcome);
    for (const QString &key : { Key::blogName, Key::title, Key::link, Key::id }) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    if (!announced.isDouble() || !outcome.isString())
        return std::nullopt;
    const std::optional<NoteOutcome> known = outcomeNamed(outcome.toString());
    if (!known)
        return std::nullopt;
    // Bounded again: the file may come from an older program, or from a hand.
    return bounded(RecentArticle {
        .announced = QDateTime::fromSecsSinceEpoch(announced.toInteger(), QTimeZone::utc()),
        .blogName = object.value(Key::blogName).toString(),
        .title = object.value(Key::title).toString(),
        .link = object.value(Key::link).toString(),
        .id = object.value(Key::id).toString(),
        .outcome = *known,
    });
}

// What the file holds, newest first; empty when there is none, and when it
// is passed over.
QList<RecentArticle> readFile(const QString &filePath)
{
    return std::visit(overloaded {
                          [](const JsonStateFileMissing &) { return QList<RecentArticle>(); },
                          [&filePath](const JsonStateFilePassedOver &passedOver) {
                              qCInfo(notesLog) << "passing over the list of recent articles" << filePath
                                               << ":" << qUtf8Printable(passedOver.reason);
                              return QList<RecentArticle>();
                          },
                          [](const QJsonObject &root) {
                              QList<RecentArticle> articles;
                              for (const QJsonValue &value : root.value(Key::articles).toArray()) {
                                  if (std::optional<RecentArticle> article = readArticle(value))
                                      articles.append(std::move(*article));
                              }
                              return articles;
                          },
                      },
        readJsonStateFile(filePath, fileFormat));
}

// The newest maxArticles that have not expired.
void dropExpired(QList<RecentArticle> &articles, const QDateTime &now)
{
    const QDateTime oldestKept = now.addSecs(-RecentArticles::maxAge.count());
    articles.removeIf([&oldestKept](const RecentArticle &article) { return article.announced < oldestKept; });
    if (articles.size() > RecentArticles::maxArticles)
        articles.resize(RecentArticles::maxArticles);
}

} // namespace

RecentArticles::RecentArticles(QString filePath, Clock clock)
    : m_filePath(std::move(filePath)), m_clock(std::move(clock))
{
}

QDateTime RecentArticles::now() const
{
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

QList<RecentArticle> RecentArticles::articles() const
{
    QList<RecentArticle> articles = readFile(m_filePath);
    dropExpired(articles, now());
    return articles;
}

bool RecentArticles::record(const RecentArticle &article)
{
    const QDateTime current = now();
    RecentArticle entry = bounded(article);
    if (!entry.announced.isValid())
        entry.announced = current;

    // The lock file is made even where the list cannot be written; without
    // it the change is still made, as it would have been by a lone writer.
    const QByteArray nativePath = QFile::encodeName(QFileInfo(m_filePath).absoluteFilePath());
    const platform::FileLock lock = platform::FileLock::take(nativePath + ".lock", lockPatienceMs);
    if (!lock.holds())
        qCInfo(notesLog) << "changing the list of recent articles without its lock:" << m_filePath;

    QList<RecentArticle> articles = readFile(m_filePath);
    const auto started = std::find_if(articles.begin(), articles.end(), [&entry](const RecentArticle &kept) {
        return kept.outcome == NoteOutcome::Started && isSameNote(kept, entry);
    });
    if (entry.outcome != NoteOutcome::Started && started != articles.end())
        started->outcome = entry.outcome;
    else
        articles.prepend(entry);
    dropExpired(articles, current);

    QJsonArray array;
    for (const RecentArticle &kept : std::as_const(articles))
        array.append(articleObject(kept));
    // The user's alone: what they read, and when.
    if (const std::optional<QString> reason = platform::saveWholeFile(nativePath,
            jsonStateFileBytes(fileFormat, QJsonObject { { Key::articles, array } }), { .userOnly = true })) {
        qCInfo(notesLog) << "cannot write the list of recent articles" << m_filePath << ":" << *reason;
        return false;
    }
    return true;
}
