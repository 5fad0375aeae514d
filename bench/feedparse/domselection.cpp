/*
 * Reads a feed's latest article through Qt's DOM: the body is decoded as strict UTF-8, parsed with
 * namespace processing, and then title and link are each looked up by selectText under
 * channel/item. The two lookups run separately, so if the first item lacks a link, the link comes
 * from a later item.
 */
#include "bench/feedparse/domselection.h"

#include "common/base/textrules.h"

#include <QDomDocument>
#include <QStringDecoder>

#include <optional>

namespace {

// Only elements without a namespace match, so a namespaced element such as an Atom link inside an
// item is skipped; localName is filled because the document is parsed with namespace processing.
bool hasName(const QDomElement &element, const QString &name)
{
    return element.namespaceURI().isEmpty() && element.localName() == name;
}

// The first document_element/channel/item/<field> in document order: child
// elements visited in order, depth first, are visited in document order.
std::optional<QString> selectText(const QDomElement &root, const QString &field)
{
    const QString channelName = QStringLiteral("channel");
    const QString itemName = QStringLiteral("item");
    for (QDomElement channel = root.firstChildElement(); !channel.isNull();
         channel = channel.nextSiblingElement()) {
        if (!hasName(channel, channelName))
            continue;
        for (QDomElement item = channel.firstChildElement(); !item.isNull();
             item = item.nextSiblingElement()) {
            if (!hasName(item, itemName))
                continue;
            for (QDomElement element = item.firstChildElement(); !element.isNull();
                 element = element.nextSiblingElement()) {
                if (hasName(element, field))
                    return trimBlanks(element.text());
            }
        }
    }
    return std::nullopt;
}

} // namespace

FeedParseResult parseLatestArticleWithDom(const QByteArray &body)
{
    // A leading byte order mark is dropped rather than kept as text; any invalid UTF-8 sets
    // hasError, and the whole parse fails.
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(body);
    if (decoder.hasError())
        return FeedParseFailed {};
    QDomDocument document;
    // Qt 6.5 replaced the Boolean overload (deprecated from 6.8) with parse
    // options; Qt 6.4 has only the old one.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (!document.setContent(text, QDomDocument::ParseOption::UseNamespaceProcessing))
        return FeedParseFailed {};
#else
    if (!document.setContent(text, true))
        return FeedParseFailed {};
#endif
    const QDomElement root = document.documentElement();
    const std::optional<QString> title = selectText(root, QStringLiteral("title"));
    const std::optional<QString> link = selectText(root, QStringLiteral("link"));
    // A field that is present but blank after trimming still counts as found.
    if (!title || !link)
        return FeedParseFailed {};
    return LatestArticle { *title, *link };
}
