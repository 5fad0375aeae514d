#pragma once

// The answers that the tests' stand-in service and feed servers give, built
// one way for every suite and benchmark: a next-blog answer with all six
// fields, and a feed whose first item has the given title and link. Texts are
// escaped, so any name or address goes in as it is.

#include "tests/support/loopbackserver.h"

#include <QByteArray>
#include <QString>

inline QByteArray blogAnswer(const QString &name, const QString &id, const QString &rssUrl,
    const QString &language = QStringLiteral("cn"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><result><blog><name>%1</name><id>%2</id>"
                          "<domain>blog.example</domain><language>%4</language><encode>utf-8</encode>"
                          "<rss_url>%3</rss_url></blog></result>")
        .arg(name.toHtmlEscaped(), id.toHtmlEscaped(), rssUrl.toHtmlEscaped(), language.toHtmlEscaped())
        .toUtf8();
}

inline QByteArray feedWith(const QString &title, const QString &link)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>c</title>"
        "<item><title>%1</title><link>%2</link></item></channel></rss>")
        .arg(title.toHtmlEscaped(), link.toHtmlEscaped())
        .toUtf8();
}

// feedWith as a feed server sends it.
inline Reply feedReply(const QString &title, const QString &link)
{
    return Reply::ok(feedWith(title, link), "application/rss+xml");
}
