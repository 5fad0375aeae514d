// A JSON Feed's first item through QJsonDocument.

#include "bench/feedparse/jsondocumentselection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

FeedParseResult parseJsonFeedWithDocument(const QByteArray &body)
{
    // The reader was handed a copy of the body from its first character on.
    const QByteArray text = body.sliced(body.indexOf('{'));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return FeedParseFailed { error.errorString() };
    const QJsonObject item = document.object().value(QLatin1String("items")).toArray().first().toObject();
    const QString title = item.value(QLatin1String("title")).toString();
    const QString link = item.value(QLatin1String("url")).toString();
    if (title.isEmpty() || link.isEmpty())
        return FeedParseFailed { QStringLiteral("no title or url") };
    return LatestArticle { title, link };
}
