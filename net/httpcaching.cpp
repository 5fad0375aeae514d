// Freshness, no-store, Retry-After and origins, read from header values as
// the server sent them.

#include "net/httpcaching.h"

#include "net/cookiedate.h"
#include "net/httpaddress.h"

#include <QByteArrayList>

#include <algorithm>

namespace {

using std::chrono::seconds;

struct Directive {
    QByteArray name; // lower case
    std::optional<QByteArray> value; // quotes taken off
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The directives of a Cache-Control list. A comma inside a quoted value
// (no-cache="Set-Cookie, Vary") does not end the directive.
QList<Directive> cacheDirectives(QByteArrayView list)
{
    QList<Directive> directives;
    const auto take = [&directives](QByteArrayView item) {
        item = trimmed(item);
        if (item.isEmpty())
            return;
        const qsizetype equals = item.indexOf('=');
        Directive directive { trimmed(item.first(equals < 0 ? item.size() : equals)).toByteArray().toLower(),
            std::nullopt };
        if (equals >= 0) {
            QByteArrayView value = trimmed(item.sliced(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.sliced(1, value.size() - 2);
            directive.value = value.toByteArray();
        }
        directives += directive;
    };
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype pos = 0; pos < list.size(); ++pos) {
        const char c = list[pos];
        if (quoted) {
            if (c == '\\')
                ++pos;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            take(list.sliced(start, pos - start));
            start = pos + 1;
        }
    }
    take(list.sliced(std::min(start, list.size())));
    return directives;
}

// 1*DIGIT, saturating at the given ceiling so that a number of any length
// reads; nullopt for anything else ("-1", "abc", "1.5", empty).
std::optional<seconds> readDeltaSeconds(QByteArrayView text, seconds ceiling)
{
    text = trimmed(text);
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = std::min<qint64>(value * 10 + (c - '0'), ceiling.count());
    }
    return seconds(value);
}

// Dates are read by the forgiving rules browsers use for cookie dates:
// servers write Expires and Retry-After in the same mixture of forms.
std::optional<QDateTime> readDate(const QByteArray &text)
{
    return text.isEmpty() ? std::nullopt : parseCookieDate(text);
}

// A date's distance from the answer's own Date, so that a wrong clock on
// either side does not shift it; from now when the answer has no Date.
qint64 secondsFromAnswer(const QDateTime &moment, const HttpCacheFields &fields, const QDateTime &now)
{
    const std::optional<QDateTime> answered = readDate(fields.date);
    return (answered ? *answered : now).secsTo(moment);
}

// A strong or weak entity tag whose opaque part ends in the suffix one of
// Apache's compression modules appends: "abc-gzip", W/"abc-br".
bool hasCompressionSuffix(QByteArrayView etag)
{
    etag = trimmed(etag);
    if (etag.startsWith("W/"))
        etag = etag.sliced(2);
    if (etag.size() < 2 || etag.front() != '"' || etag.back() != '"')
        return false;
    const QByteArrayView opaque = etag.sliced(1, etag.size() - 2);
    return opaque.endsWith("-gzip") || opaque.endsWith("-br");
}

} // namespace

std::chrono::seconds freshnessLifetime(const HttpCacheFields &fields, const QDateTime &now)
{
    std::optional<QByteArray> maxAge;
    for (const Directive &directive : cacheDirectives(fields.cacheControl)) {
        if (directive.name == "no-cache" || directive.name == "no-store")
            return seconds(0);
        // The first of several counts (RFC 9111, section 4.2.1).
        if (directive.name == "max-age" && !maxAge)
            maxAge = directive.value.value_or(QByteArray());
    }
    // A max-age that does not read makes the answer stale; Expires is then
    // not asked, since the server meant max-age to decide.
    if (maxAge)
        return readDeltaSeconds(*maxAge, maxFreshnessLifetime).value_or(seconds(0));

    const std::optional<QDateTime> expires = readDate(fields.expires);
    if (!expires)
        return seconds(0); // absent, or "0" and the like: already expired
    const qint64 lifetime = secondsFromAnswer(*expires, fields, now);
    return seconds(std::clamp<qint64>(lifetime, 0, maxFreshnessLifetime.count()));
}

bool forbidsStoring(const HttpCacheFields &fields)
{
    const QList<Directive> directives = cacheDirectives(fields.cacheControl);
    return std::any_of(directives.cbegin(), directives.cend(),
        [](const Directive &directive) { return directive.name == "no-store"; });
}

std::optional<std::chrono::seconds> retryAfterHold(
    int status, const HttpCacheFields &fields, const QDateTime &now)
{
    if (status != 429 && status != 503)
        return std::nullopt;
    std::optional<seconds> asked = readDeltaSeconds(fields.retryAfter, maxRetryAfter);
    if (!asked) {
        if (const std::optional<QDateTime> until = readDate(fields.retryAfter)) {
            const qint64 delay = secondsFromAnswer(*until, fields, now);
            asked = seconds(std::clamp<qint64>(delay, 0, maxRetryAfter.count()));
        }
    }
    if (!asked)
        return status == 429 ? std::optional(tooManyRequestsPause) : std::nullopt;
    if (asked->count() <= 0)
        return std::nullopt;
    return asked;
}

HttpConditions revisitConditions(const HttpConditions &kept)
{
    if (kept.ifModifiedSince.isEmpty() || !hasCompressionSuffix(kept.ifNoneMatch))
        return kept;
    return HttpConditions { {}, kept.ifModifiedSince };
}

QString httpOrigin(const QString &address)
{
    const std::optional<HttpAddress> read = readHttpAddress(address);
    return read ? QString::fromLatin1(read->origin.text()) : QString();
}
