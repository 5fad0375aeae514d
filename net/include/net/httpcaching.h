#pragma once

// What the caching headers of an answer ask of a client that keeps feeds
// between visits: how long an answer stays fresh (RFC 9111, section 4.2),
// whether it may be kept at all, and how long a server that said "too many
// requests" or "unavailable" wants to be left alone (RFC 9110, section
// 10.2.3). Pure rules on the header values as received; the caller keeps
// what they decide and brings the clock.

#include "net/httpclient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// A blog's server is asked again after an hour at the latest, whatever it
// says: a new article then waits at most that long, and an hour is what the
// service's own pauses are measured in.
inline constexpr std::chrono::seconds maxFreshnessLifetime { 60 * 60 };
// A server that asks to be left alone for longer than this is asked anyway:
// a misconfigured Retry-After of a year must not silence a blog for good.
inline constexpr std::chrono::seconds maxRetryAfter { 6 * 60 * 60 };
// A 429 that names no time is still a request to slow down.
inline constexpr std::chrono::seconds tooManyRequestsPause { 10 * 60 };

// How long an answer is fresh, from its Cache-Control max-age or else its
// Expires against its Date (against now when it has none), capped at
// maxFreshnessLifetime; zero when it must be asked again every time
// (no-cache, max-age=0, a max-age or Expires that does not read, neither
// header). There is no heuristic freshness from Last-Modified.
std::chrono::seconds freshnessLifetime(const HttpCacheFields &fields, const QDateTime &now);

// Cache-Control: no-store. Such an answer, its validators included, is not
// kept.
bool forbidsStoring(const HttpCacheFields &fields);

// How long the origin that gave a final answer with this status asks to be
// left alone: a 429 or 503 with a Retry-After in seconds or an HTTP date
// (a date against the answer's Date, else against now), capped at
// maxRetryAfter; a 429 without a usable one tooManyRequestsPause. nullopt
// for any other status, for a 503 without one, and for a Retry-After that
// has already passed; a value that is neither form (garbage, "-1") counts as
// absent.
std::optional<std::chrono::seconds> retryAfterHold(
    int status, const HttpCacheFields &fields, const QDateTime &now);

// The conditions a revisit sends for the validators kept from an earlier
// answer. Apache's compression modules append "-gzip" (mod_deflate) or
// "-br" (mod_brotli) inside the quotes of the ETag they send, and never
// match that tag again: Apache's own files answer 200 to it, and WordPress,
// which compares its own unsuffixed tag and wants both validators to match
// when both come, answers 200 whatever the date says. Such a tag is left out
// when a Last-Modified is kept, so that the date alone goes, exactly as
// received; without one the tag goes as before. Anything else goes as kept.
// Nothing is made up: an unsuffixed tag would be a guess at the server's.
HttpConditions revisitConditions(const HttpConditions &kept);

// "scheme://host:port" of an address as the client reads it (lower case,
// the scheme's port written out), the unit a Retry-After holds; empty when
// the text is no http or https address.
QString httpOrigin(const QString &address);
