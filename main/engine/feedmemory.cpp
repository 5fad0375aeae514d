// The feed memory and its file.

#include "main/engine/feedmemory.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"

#include "net/httpcaching.h"
#include "platform/core.h"
#include "statefiles/jsonstatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <utility>
#include <variant>

namespace {

const QString cacheFolderName = QStringLiteral("corvane");
const QString cacheFileName = QStringLiteral("feeds.json");

const JsonStateFormat fileFormat {
    .name = QStringLiteral("corvane feed memory"),
    .version = 1,
    .maxBytes = FeedMemory::maxFileBytes,
    .description = QStringLiteral("a feed memory"),
};

namespace Key {
const QString feeds = QStringLiteral("feeds");
const QString holds = QStringLiteral("holds");
const QString address = QStringLiteral("address");
const QString etag = QStringLiteral("etag");
const QString lastModified = QStringLiteral("lastModified");
const QString title = QStringLiteral("title");
const QString link = QStringLiteral("link");
const QString encode = QStringLiteral("encode");
const QString freshUntil = QStringLiteral("freshUntil");
const QString freshFor = QStringLiteral("freshFor");
const QString permanentAddress = QStringLiteral("permanentAddress");
const QString articleUntil = QStringLiteral("articleUntil");
const QString permanentUntil = QStringLiteral("permanentUntil");
const QString origin = QStringLiteral("origin");
const QString until = QStringLiteral("until");
} // namespace Key

bool fits(const QString &text)
{
    // UTF-8 takes at most three bytes for a UTF-16 unit; only a long text
    // needs counting.
    return text.size() * 3 <= FeedMemory::maxValueBytes || text.toUtf8().size() <= FeedMemory::maxValueBytes;
}

bool fits(const QByteArray &bytes)
{
    return bytes.size() <= FeedMemory::maxValueBytes;
}

// The file is the user's alone, but a backup or a bug report carries it
// further; an address with a user name and password in it is not kept.
bool carriesCredentials(const QString &address)
{
    return withoutCredentials(address) != address;
}

// Feeds are kept under their address without user name and password, by the
// rule the log lines follow, which leaves every other address as it is.
QString keyOf(const QString &address)
{
    return withoutCredentials(address);
}

// The bounds of one feed applied; nullopt when nothing worth keeping is left.
std::optional<KeptFeed> bounded(KeptFeed feed)
{
    if (!fits(feed.validators.ifNoneMatch))
        feed.validators.ifNoneMatch.clear();
    if (!fits(feed.validators.ifModifiedSince))
        feed.validators.ifModifiedSince.clear();
    if (feed.article
        && (!fits(feed.article->title) || !fits(feed.article->link) || !fits(feed.encode)
            || carriesCredentials(feed.article->link)))
        feed.article.reset();
    // Validators and freshness stand for the article: a 304 or a fresh
    // answer without it would have to be asked again at once.
    if (!feed.article) {
        feed.validators = {};
        feed.encode.clear();
        feed.freshUntil = {};
        feed.freshFor = std::chrono::seconds(0);
        feed.articleUntil = {};
    }
    if (!fits(feed.permanentAddress) || carriesCredentials(feed.permanentAddress))
        feed.permanentAddress.clear();
    if (feed.permanentAddress.isEmpty())
        feed.permanentUntil = {};
    if (!feed.article && feed.permanentAddress.isEmpty())
        return std::nullopt;
    return feed;
}

// Alike but for the moments the article and the redirection expire.
bool isSame(const KeptFeed &a, const KeptFeed &b)
{
    const auto articleFields = [](const KeptFeed &feed) {
        return feed.article ? std::optional(std::pair { feed.article->title, feed.article->link })
                            : std::nullopt;
    };
    return a.validators.ifNoneMatch == b.validators.ifNoneMatch
        && a.validators.ifModifiedSince == b.validators.ifModifiedSince
        && articleFields(a) == articleFields(b) && a.encode == b.encode && a.freshUntil == b.freshUntil
        && a.freshFor == b.freshFor && a.permanentAddress == b.permanentAddress;
}

// A moment further off than the largest lifetime or hold can only come from
// a clock that was turned back or a file that was tampered with; it counts
// as passed, so that no blog goes unasked for longer than the caps allow.
bool isStillToCome(const QDateTime &moment, const QDateTime &now, std::chrono::seconds cap)
{
    if (!moment.isValid() || moment <= now)
        return false;
    return now.secsTo(moment) <= cap.count();
}

// An article or a target without its moment of expiry is new: it stands for
// the longest time allowed from now. True when either had none.
bool dateFrom(KeptFeed &feed, const QDateTime &now)
{
    bool dated = false;
    if (feed.article && !feed.articleUntil.isValid()) {
        feed.articleUntil = now.addSecs(FeedMemory::maxArticleAge.count());
        dated = true;
    }
    if (!feed.permanentAddress.isEmpty() && !feed.permanentUntil.isValid()) {
        feed.permanentUntil = now.addSecs(FeedMemory::maxPermanentAge.count());
        dated = true;
    }
    return dated;
}

// What has expired taken out; true when anything was.
bool dropExpired(KeptFeed &feed, const QDateTime &now)
{
    bool dropped = false;
    if (feed.article && !isStillToCome(feed.articleUntil, now, FeedMemory::maxArticleAge)) {
        feed.article.reset();
        dropped = true;
    }
    if (!feed.permanentAddress.isEmpty()
        && !isStillToCome(feed.permanentUntil, now, FeedMemory::maxPermanentAge)) {
        feed.permanentAddress.clear();
        dropped = true;
    }
    return dropped;
}

QJsonValue textValue(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Header values are bytes; Latin-1 takes each byte to one character and
// back, so nothing is lost and ASCII stays readable.
QJsonValue bytesValue(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(bytes));
}

QJsonValue momentValue(const QDateTime &moment)
{
    return moment.isValid() ? QJsonValue(moment.toSecsSinceEpoch()) : QJsonValue();
}

QJsonObject feedObject(const QString &address, const KeptFeed &feed)
{
    QJsonObject object;
    object.insert(Key::address, address);
    const auto put = [&object](const QString &key, const QJsonValue &value) {
        if (!value.isNull())
            object.insert(key, value);
    };
    put(Key::etag, bytesValue(feed.validators.ifNoneMatch));
    put(Key::lastModified, bytesValue(feed.validators.ifModifiedSince));
    if (feed.article) {
        object.insert(Key::title, feed.article->title);
        object.insert(Key::link, feed.article->link);
        object.insert(Key::encode, feed.encode);
    }
    put(Key::freshUntil, momentValue(feed.freshUntil));
    if (feed.freshFor.count() > 0)
        object.insert(Key::freshFor, static_cast<qint64>(feed.freshFor.count()));
    put(Key::articleUntil, momentValue(feed.articleUntil));
    put(Key::permanentAddress, textValue(feed.permanentAddress));
    put(Key::permanentUntil, momentValue(feed.permanentUntil));
    return object;
}

std::optional<QString> textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> bytesOf(const QJsonObject &object, const QString &key)
{
    const std::optional<QString> text = textOf(object, key);
    // A character above U+00FF was never written by save().
    if (!text || std::any_of(text->cbegin(), text->cend(), [](QChar c) { return c.unicode() > 0xFF; }))
        return std::nullopt;
    return text->toLatin1();
}

std::optional<QDateTime> momentOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QDateTime();
    if (!value.isDouble())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(value.toInteger(), QTimeZone::utc());
}

// One feed as save() wrote it; nullopt for anything else, and for a feed an
// earlier program kept with a password in it.
std::optional<std::pair<QString, KeptFeed>> readFeed(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<QString> address = textOf(object, Key::address);
    const std::optional<QByteArray> etag = bytesOf(object, Key::etag);
    const std::optional<QByteArray> lastModified = bytesOf(object, Key::lastModified);
    const std::optional<QString> title = textOf(object, Key::title);
    const std::optional<QString> link = textOf(object, Key::link);
    const std::optional<QString> encode = textOf(object, Key::encode);
    const std::optional<QDateTime> freshUntil = momentOf(object, Key::freshUntil);
    const std::optional<QString> permanentAddress = textOf(object, Key::permanentAddress);
    const std::optional<QDateTime> articleUntil = momentOf(object, Key::articleUntil);
    const std::optional<QDateTime> permanentUntil = momentOf(object, Key::permanentUntil);
    const QJsonValue freshFor = object.value(Key::freshFor);
    if (!address || address->isEmpty() || !fits(*address) || !etag || !lastModified || !title || !link
        || !encode || !freshUntil || !permanentAddress || !articleUntil || !permanentUntil
        || !(freshFor.isUndefined() || freshFor.isDouble()))
        return std::nullopt;
    if (carriesCredentials(*address) || carriesCredentials(*link) || carriesCredentials(*permanentAddress))
        return std::nullopt;

    KeptFeed feed;
    feed.validators = { *etag, *lastModified };
    if (object.contains(Key::title) && object.contains(Key::link))
        feed.article = LatestArticle { *title, *link };
    feed.encode = *encode;
    feed.freshUntil = *freshUntil;
    feed.freshFor
        = std::chrono::seconds(std::clamp<qint64>(freshFor.toInteger(), 0, maxFreshnessLifetime.count()));
    feed.permanentAddress = *permanentAddress;
    feed.articleUntil = *articleUntil;
    feed.permanentUntil = *permanentUntil;
    const std::optional<KeptFeed> kept = bounded(std::move(feed));
    if (!kept)
        return std::nullopt;
    return std::pair { *address, *kept };
}

} // namespace

FeedMemory::FeedMemory(QString filePath, WallClock clock)
    : m_filePath(std::move(filePath)), m_clock(std::move(clock))
{
}

QString FeedMemory::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(cacheFolderName + QLatin1Char('/') + cacheFileName);
}

QDateTime FeedMemory::now() const
{
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

std::optional<KeptFeed> FeedMemory::find(const QString &address)
{
    loadOnce();
    const auto found = m_feeds.find(keyOf(address));
    if (found == m_feeds.end())
        return std::nullopt;
    const QDateTime current = now();
    if (dropExpired(found->feed, current)) {
        m_changed = true;
        std::optional<KeptFeed> rest = bounded(found->feed);
        if (!rest) {
            m_feeds.erase(found);
            return std::nullopt;
        }
        found->feed = std::move(*rest);
    }
    found->lastUse = ++m_useCounter;
    KeptFeed feed = found->feed;
    if (!isStillToCome(feed.freshUntil, current, maxFreshnessLifetime))
        feed.freshUntil = {};
    return feed;
}

void FeedMemory::keep(const QString &address, KeptFeed feed)
{
    loadOnce();
    const QString key = keyOf(address);
    std::optional<KeptFeed> kept = fits(key) ? bounded(std::move(feed)) : std::nullopt;
    if (!kept) {
        forget(address);
        return;
    }
    // The same answer again (a feed without validators or freshness gives
    // one at every visit) is no reason to write the file.
    const auto found = m_feeds.find(key);
    if (found != m_feeds.end() && isSame(found->feed, *kept)) {
        found->lastUse = ++m_useCounter;
        return;
    }
    dateFrom(*kept, now());
    m_feeds.insert(key, Slot { std::move(*kept), ++m_useCounter });
    m_changed = true;
    dropLeastRecentlyUsed();
}

void FeedMemory::forget(const QString &address)
{
    loadOnce();
    if (m_feeds.remove(keyOf(address)) > 0)
        m_changed = true;
}

bool FeedMemory::isHeld(const QString &origin)
{
    loadOnce();
    const auto found = m_holds.find(origin);
    if (found == m_holds.end())
        return false;
    if (isStillToCome(*found, now(), maxRetryAfter))
        return true;
    m_holds.erase(found);
    m_changed = true;
    return false;
}

void FeedMemory::hold(const QString &origin, std::chrono::seconds duration)
{
    loadOnce();
    if (origin.isEmpty() || duration.count() <= 0)
        return;
    const QDateTime current = now();
    m_holds.insert(origin, current.addSecs(std::min(duration, maxRetryAfter).count()));
    m_changed = true;
    if (m_holds.size() <= maxHeldOrigins)
        return;
    m_holds.removeIf(
        [&current](const std::pair<const QString &, QDateTime &> &held) { return held.second <= current; });
    while (m_holds.size() > maxHeldOrigins) {
        const auto soonest = std::min_element(m_holds.begin(), m_holds.end());
        m_holds.erase(soonest);
    }
}

void FeedMemory::dropLeastRecentlyUsed()
{
    while (m_feeds.size() > maxFeeds) {
        const auto oldest = std::min_element(m_feeds.begin(), m_feeds.end(),
            [](const Slot &a, const Slot &b) { return a.lastUse < b.lastUse; });
        m_feeds.erase(oldest);
    }
}

void FeedMemory::loadOnce()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (!m_filePath.isEmpty())
        readFile();
}

void FeedMemory::readFile()
{
    // Whatever is wrong with the file, the memory starts empty and the next
    // save writes a sound file in its place (where the place allows it).
    const JsonStateFileRead read = readJsonStateFile(m_filePath, fileFormat);
    const QJsonObject *root = nullptr;
    std::visit(overloaded {
                   [](const JsonStateFileMissing &) {},
                   [this](const JsonStateFilePassedOver &passedOver) {
                       qCInfo(feedsLog)
                           << "passing over" << m_filePath << ":" << qUtf8Printable(passedOver.reason);
                       m_changed = true;
                   },
                   [&root](const QJsonObject &object) { root = &object; },
               },
        read);
    if (!root)
        return;

    // Oldest use first, as save() writes them; past the bound the newest win.
    const QJsonArray feeds = root->value(Key::feeds).toArray();
    const QDateTime current = now();
    for (const QJsonValue &value : feeds) {
        std::optional<std::pair<QString, KeptFeed>> feed = readFeed(value);
        if (!feed) {
            m_changed = true;
            continue;
        }
        // An earlier program wrote no moments of expiry: what it kept counts
        // from now, and the file is written again with them, or the count
        // would start afresh at every start.
        if (dateFrom(feed->second, current))
            m_changed = true;
        m_feeds.insert(feed->first, Slot { std::move(feed->second), ++m_useCounter });
    }
    dropLeastRecentlyUsed();
    const QJsonArray holds = root->value(Key::holds).toArray();
    for (const QJsonValue &value : holds) {
        const QJsonObject held = value.toObject();
        const QString origin = held.value(Key::origin).toString();
        const std::optional<QDateTime> until = momentOf(held, Key::until);
        if (!origin.isEmpty() && until && until->isValid() && m_holds.size() < maxHeldOrigins)
            m_holds.insert(origin, *until);
    }
}

QByteArray FeedMemory::serialized(int skipOldest) const
{
    QList<std::pair<quint64, QJsonObject>> ordered;
    ordered.reserve(m_feeds.size());
    for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it)
        ordered.append({ it->lastUse, feedObject(it.key(), it->feed) });
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    QJsonArray feeds;
    for (qsizetype i = skipOldest; i < ordered.size(); ++i)
        feeds.append(ordered.at(i).second);
    QJsonArray holds;
    const QDateTime current = now();
    for (auto it = m_holds.cbegin(); it != m_holds.cend(); ++it) {
        if (isStillToCome(*it, current, maxRetryAfter))
            holds.append(QJsonObject { { Key::origin, it.key() }, { Key::until, momentValue(*it) } });
    }
    return jsonStateFileBytes(fileFormat, QJsonObject { { Key::feeds, feeds }, { Key::holds, holds } });
}

bool FeedMemory::save()
{
    if (m_filePath.isEmpty() || !m_loaded || !m_changed)
        return true;
    QByteArray bytes = serialized(0);
    // Only values of many kilobytes each in every feed come near the bound;
    // the oldest half goes until the rest fits.
    for (int skip = 0; bytes.size() > maxFileBytes && skip < m_feeds.size();) {
        skip += std::max<int>(1, (m_feeds.size() - skip) / 2);
        bytes = serialized(skip);
    }

    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCInfo(feedsLog) << "cannot make the folder of" << m_filePath;
        return false;
    }
    // A new file beside the old one, renamed over it: a reader (another
    // corvane included) sees the old file or the new one, never a mixture,
    // and two writers leave one of their files whole. Never written in
    // place, since that is what could mix them.
    // The user's alone (what was read and where), and readable again: the new
    // file would otherwise take over the mode of an unreadable old one.
    if (const std::optional<QString> reason
        = platform::saveWholeFile(QFile::encodeName(m_filePath), bytes, { .userOnly = true })) {
        qCInfo(feedsLog) << "cannot write" << m_filePath << ":" << *reason;
        return false;
    }
    m_changed = false;
    return true;
}
