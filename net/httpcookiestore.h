#pragma once

// The cookies that answers set, kept in memory for the life of the client and
// sent back to the addresses they match: service posts and feed downloads
// alike. Nothing goes to disk. The rules are those every user agent follows
// (RFC 6265): host-only and domain cookies, default path and path matching,
// Secure, Max-Age and Expires, and no cookie for a public suffix such as
// "co.uk", which libpsl's built-in list names. They are kept here rather than
// taken from QtNetwork's cookie jar, since that library and the Kerberos and
// proxy libraries it brings cost the waiting program about 1.1 MiB of memory,
// and nothing else of it is used.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class HttpCookieStore {
public:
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

private:
    struct Cookie {
        QByteArray name;
        QByteArray value;
        QByteArray domain; // lower case, ASCII form
        QByteArray path;
        QDateTime expiry; // invalid for a cookie that lasts as long as the store
        bool hostOnly = true;
        bool secure = false;
    };

    void store(const QUrl &url, const QByteArray &setCookieValue, const QDateTime &now);

    Clock m_now;
    std::vector<Cookie> m_cookies; // in the order they were first set
};
