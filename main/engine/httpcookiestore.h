#pragma once

// The cookies that answers set, kept in memory for the life of the client and
// sent back to the addresses they match: service posts and feed downloads
// alike. Nothing goes to disk. Matching, defaults and expiry are Qt's.

#include <QByteArray>
#include <QList>
#include <QNetworkCookieJar>
#include <QUrl>

class HttpCookieStore {
public:
    // setCookieValues: the values of every Set-Cookie and Set-Cookie2 header
    // of one answer, in the order they came.
    void storeFrom(const QUrl &url, const QList<QByteArray> &setCookieValues);

    // "name=value; name2=value2" for the cookies that match, empty when none.
    QByteArray headerFor(const QUrl &url) const;

private:
    QNetworkCookieJar m_jar;
};
