/*
 * Turns Set-Cookie values into cookies kept in Qt's jar under the answering URL, and joins the
 * cookies that match a URL into one Cookie header value.
 */
#include "httpcookiestore.h"

#include <QNetworkCookie>

void HttpCookieStore::storeFrom(const QUrl &url, const QList<QByteArray> &setCookieValues)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray &value : setCookieValues)
        cookies += QNetworkCookie::parseCookies(value);
    // An answer without parseable cookies leaves the jar untouched.
    if (!cookies.isEmpty())
        m_jar.setCookiesFromUrl(cookies, url);
}

QByteArray HttpCookieStore::headerFor(const QUrl &url) const
{
    QByteArrayList pairs;
    for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(url))
        pairs += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    return pairs.join("; ");
}
