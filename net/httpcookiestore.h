#pragma once

// The cookies that answers set, kept in memory for the life of the client and
// sent back to the addresses they match: service posts and feed downloads
// alike. Nothing goes to disk. The rules are those every user agent follows
// (RFC 6265): host-only and domain cookies, default path and path matching,
// Secure, Max-Age and Expires, and no cookie for a public suffix such as
// "co.uk", from the system's public suffix list when it is newer than the one
// built into libpsl. They are kept here rather than taken from QtNetwork's
// cookie jar, since that library and the Kerberos and proxy libraries it
// brings cost the waiting program about 1.1 MiB of memory, and nothing else
// of it is used.
//
// The store is bounded, since every feed host of a day's polling may set
// cookies: a cookie longer than maxCookieBytes is ignored, and past
// maxCookiesPerDomain cookies of one site or maxCookies in all, the expired
// go first and then those least recently set or sent.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class HttpCookieStore {
public:
    // The least every user agent keeps (RFC 6265 section 6.1): enough for
    // any site, and small enough that a Cookie header stays a few kilobytes
    // a site. Per domain means per site: a host and the hosts of the same
    // registrable domain ("a.example.com", "b.example.com") count together.
    static constexpr qsizetype maxCookieBytes = 4096; // name, value and attributes
    static constexpr qsizetype maxCookiesPerDomain = 50;
    static constexpr qsizetype maxCookies = 3000;

    // Gives the current time in UTC; tests pass their own to age cookies.
    using Clock = std::function<QDateTime()>;

    explicit HttpCookieStore(Clock now = &QDateTime::currentDateTimeUtc);

    // setCookieValues: the values of every Set-Cookie and Set-Cookie2 header
    // of one answer, in the order they came. Both are read by the Set-Cookie
    // rules; the attributes only Set-Cookie2 has are ignored.
    void storeFrom(const QUrl &url, const QList<QByteArray> &setCookieValues);

    // "name=value; name2=value2" for the cookies that match, empty when none:
    // longer paths first, then the earlier set first.
    QByteArray headerFor(const QUrl &url) const;

    // The cookies kept, the expired among them until the next answer.
    qsizetype size() const { return static_cast<qsizetype>(m_cookies.size()); }

private:
    struct Cookie {
        QByteArray name;
        QByteArray value;
        QByteArray domain; // lower case, ASCII form
        QByteArray path;
        QByteArray site; // the registrable domain, what the per-domain bound counts by
        QDateTime expiry; // invalid for a cookie that lasts as long as the store
        bool hostOnly = true;
        bool secure = false;
        mutable quint64 lastUsed = 0; // the store's use count when last set or sent
    };

    void store(const QUrl &url, const QByteArray &setCookieValue, const QDateTime &now);
    void keepWithinBounds(const QByteArray &site, const QDateTime &now);

    Clock m_now;
    std::vector<Cookie> m_cookies; // in the order they were first set
    // Counts sets and sends; orders cookies by their last use, which the
    // clock cannot (it may stand still, and many cookies come in one answer).
    mutable quint64 m_uses = 0;
};
