#include "net/httpcookiestore.h"

#include "net/cookiedate.h"

#include <boost/asio/ip/address_v4.hpp>
#include <libpsl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace {

// One Set-Cookie value as it was written; what it means for the request's
// address is decided when it is stored.
struct SetCookie {
    QByteArray name;
    QByteArray value;
    std::optional<QByteArray> domain; // the attribute, without a leading dot
    std::optional<QByteArray> path; // the attribute when it starts with "/"
    std::optional<QDateTime> expires;
    std::optional<qint64> maxAge;
    bool secure = false;
};

QByteArrayView trimWhitespace(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// "-"? DIGIT+, saturated; nullopt for anything else, which leaves the
// attribute out.
std::optional<qint64> parseMaxAge(QByteArrayView text)
{
    const bool negative = text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    qint64 seconds = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = std::min<qint64>(seconds * 10 + (c - '0'), std::numeric_limits<qint32>::max());
    }
    return negative ? -seconds : seconds;
}

void applyAttribute(SetCookie &cookie, QByteArrayView attribute)
{
    const qsizetype equals = attribute.indexOf('=');
    const QByteArray name
        = trimWhitespace(attribute.first(equals < 0 ? attribute.size() : equals)).toByteArray().toLower();
    const QByteArrayView value = equals < 0 ? QByteArrayView() : trimWhitespace(attribute.sliced(equals + 1));

    if (name == "expires") {
        if (const auto date = parseCookieDate(value))
            cookie.expires = date;
    } else if (name == "max-age") {
        if (const auto seconds = parseMaxAge(value))
            cookie.maxAge = seconds;
    } else if (name == "domain") {
        // An empty Domain is left out; a later one overrides an earlier one.
        if (!value.isEmpty())
            cookie.domain = (value.startsWith('.') ? value.sliced(1) : value).toByteArray();
    } else if (name == "path") {
        if (value.startsWith('/'))
            cookie.path = value.toByteArray();
        else
            cookie.path.reset();
    } else if (name == "secure") {
        cookie.secure = true;
    }
    // HttpOnly only keeps cookies from scripts, and there are none here;
    // everything else (SameSite, and Set-Cookie2's Version, Port, Comment,
    // Discard) is ignored.
}

// nullopt for a value that sets nothing: no "=" in its first part, or an
// empty name.
std::optional<SetCookie> parseSetCookie(QByteArrayView text)
{
    const qsizetype semicolon = text.indexOf(';');
    const QByteArrayView nameValue = text.first(semicolon < 0 ? text.size() : semicolon);
    const qsizetype equals = nameValue.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    SetCookie cookie;
    cookie.name = trimWhitespace(nameValue.first(equals)).toByteArray();
    cookie.value = trimWhitespace(nameValue.sliced(equals + 1)).toByteArray();
    if (cookie.name.isEmpty())
        return std::nullopt;

    qsizetype start = semicolon;
    while (start >= 0) {
        const qsizetype next = text.indexOf(';', start + 1);
        applyAttribute(cookie, text.sliced(start + 1, (next < 0 ? text.size() : next) - start - 1));
        start = next;
    }
    return cookie;
}

bool isIpAddress(const QByteArray &host)
{
    // QUrl writes IPv6 hosts without their brackets, and every IPv4 form
    // it accepts as four decimal numbers.
    if (host.contains(':'))
        return true;
    boost::system::error_code error;
    boost::asio::ip::make_address_v4(host.toStdString(), error);
    return !error;
}

// The host is the domain, or ends in "." and the domain and is a name.
bool domainMatches(const QByteArray &host, const QByteArray &domain)
{
    if (host == domain)
        return true;
    return host.endsWith(domain) && host.size() > domain.size()
        && host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

// The request path is the cookie's path, or starts with it and goes on
// after a "/".
bool pathMatches(const QByteArray &requestPath, const QByteArray &cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    return requestPath.startsWith(cookiePath)
        && (cookiePath.endsWith('/') || requestPath[cookiePath.size()] == '/');
}

struct PublicSuffixListFree {
    void operator()(psl_ctx_t *list) const { psl_free(list); }
};

// The list changes every week while the library's built-in copy is as old as
// the library; Debian's publicsuffix package is updated on its own. libpsl
// takes whichever of the two is newer, the built-in one when the system has
// none. Loaded once for the process and never changed, so every thread may
// read it.
const psl_ctx_t *publicSuffixList()
{
    static const std::unique_ptr<psl_ctx_t, PublicSuffixListFree> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

// Suffixes of the list's explicit rules only: a name ending in a top-level
// domain the list does not know (an intranet's "corp", say) may still share
// its cookies across its hosts.
bool isPublicSuffix(const QByteArray &domain)
{
    return psl_is_public_suffix2(publicSuffixList(), domain.constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE)
        != 0;
}

// The site a cookie's domain belongs to: "example.co.uk" for
// "www.example.co.uk"; the domain itself for an IP address, a public suffix
// that set a cookie for itself, or a name the list does not know.
QByteArray siteOf(const QByteArray &domain)
{
    // The list reads "127.0.0.1" as a name under "1", which would make one
    // site of every address ending in ".0.1".
    if (isIpAddress(domain))
        return domain;
    if (const char *site = psl_registrable_domain(publicSuffixList(), domain.constData()))
        return QByteArray(site);
    return domain;
}

QByteArray canonicalHost(const QUrl &url)
{
    return url.host(QUrl::FullyEncoded).toLatin1().toLower();
}

QByteArray requestPath(const QUrl &url)
{
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    return path.isEmpty() ? QByteArray("/") : path;
}

// The folder of the request's path: up to, not including, its last "/".
QByteArray defaultPath(const QUrl &url)
{
    const QByteArray path = requestPath(url);
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.first(slash);
}

} // namespace

HttpCookieStore::HttpCookieStore(Clock now) : m_now(std::move(now))
{
}

void HttpCookieStore::storeFrom(const QUrl &url, const QList<QByteArray> &setCookieValues)
{
    if (setCookieValues.isEmpty())
        return;
    const QDateTime now = m_now();
    for (const QByteArray &value : setCookieValues)
        store(url, value, now);
    std::erase_if(
        m_cookies, [&](const Cookie &cookie) { return cookie.expiry.isValid() && cookie.expiry <= now; });
}

void HttpCookieStore::store(const QUrl &url, const QByteArray &setCookieValue, const QDateTime &now)
{
    // Too long a cookie is ignored whole, as browsers do, rather than cut:
    // a cut value would be sent back as something the server never set.
    if (setCookieValue.size() > maxCookieBytes)
        return;
    const std::optional<SetCookie> parsed = parseSetCookie(setCookieValue);
    const QByteArray host = canonicalHost(url);
    if (!parsed || host.isEmpty())
        return;

    Cookie cookie;
    cookie.name = parsed->name;
    cookie.value = parsed->value;
    cookie.secure = parsed->secure;
    if (parsed->maxAge)
        cookie.expiry
            = *parsed->maxAge <= 0 ? QDateTime::fromSecsSinceEpoch(0) : now.addSecs(*parsed->maxAge);
    else if (parsed->expires)
        cookie.expiry = *parsed->expires;
    cookie.path = parsed->path.value_or(defaultPath(url));

    if (parsed->domain) {
        // Names as QUrl writes hosts: lower case, international ones in
        // their ASCII form. A name QUrl cannot write ("a..b") matches no host.
        QByteArray domain = QUrl::toAce(QString::fromUtf8(*parsed->domain)).toLower();
        if (domain.isEmpty())
            return;
        // A public suffix as Domain would share the cookie with every site
        // under it; only the suffix's own host may set one, for itself.
        if (isPublicSuffix(domain)) {
            if (domain != host)
                return;
        } else {
            if (!domainMatches(host, domain))
                return;
            cookie.hostOnly = false;
        }
        cookie.domain = domain;
    } else {
        cookie.domain = host;
    }
    cookie.site = siteOf(cookie.domain);
    cookie.lastUsed = ++m_uses;

    // A cookie of the same name, domain and path is replaced in its place,
    // so it keeps its turn among cookies of equal path length.
    const auto old = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie &stored) {
        return stored.name == cookie.name && stored.domain == cookie.domain && stored.path == cookie.path;
    });
    if (old != m_cookies.end()) {
        *old = std::move(cookie);
        return;
    }
    const QByteArray site = cookie.site;
    m_cookies.push_back(std::move(cookie));
    keepWithinBounds(site, now);
}

// Called after each new cookie, so at most one cookie is over a bound; the
// one just set is the most recently used and never the one that goes.
void HttpCookieStore::keepWithinBounds(const QByteArray &site, const QDateTime &now)
{
    const auto ofSite = [&site](const Cookie &cookie) { return cookie.site == site; };
    const auto overBounds = [&] {
        return std::ssize(m_cookies) > maxCookies
            || std::count_if(m_cookies.begin(), m_cookies.end(), ofSite) > maxCookiesPerDomain;
    };
    if (!overBounds())
        return;
    std::erase_if(
        m_cookies, [&](const Cookie &cookie) { return cookie.expiry.isValid() && cookie.expiry <= now; });

    const auto byLastUse = [](const Cookie &a, const Cookie &b) { return a.lastUsed < b.lastUsed; };
    while (std::count_if(m_cookies.begin(), m_cookies.end(), ofSite) > maxCookiesPerDomain) {
        auto leastUsed = m_cookies.end();
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
            if (ofSite(*it) && (leastUsed == m_cookies.end() || byLastUse(*it, *leastUsed)))
                leastUsed = it;
        }
        m_cookies.erase(leastUsed);
    }
    while (std::ssize(m_cookies) > maxCookies)
        m_cookies.erase(std::min_element(m_cookies.begin(), m_cookies.end(), byLastUse));
}

QByteArray HttpCookieStore::headerFor(const QUrl &url) const
{
    const QByteArray host = canonicalHost(url);
    const QByteArray path = requestPath(url);
    const bool secureChannel = url.scheme() == QLatin1String("https");
    const QDateTime now = m_now();

    std::vector<const Cookie *> matches;
    for (const Cookie &cookie : m_cookies) {
        if (cookie.expiry.isValid() && cookie.expiry <= now)
            continue;
        if (cookie.hostOnly ? host != cookie.domain : !domainMatches(host, cookie.domain))
            continue;
        if (!pathMatches(path, cookie.path) || (cookie.secure && !secureChannel))
            continue;
        matches.push_back(&cookie);
    }
    std::stable_sort(matches.begin(), matches.end(),
        [](const Cookie *a, const Cookie *b) { return a->path.size() > b->path.size(); });

    QByteArrayList pairs;
    for (const Cookie *cookie : matches) {
        cookie->lastUsed = ++m_uses;
        pairs += cookie->name + '=' + cookie->value;
    }
    return pairs.join("; ");
}
