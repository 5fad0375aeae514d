#include "main/engine/serviceanswer.h"

#include "common/base/overloaded.h"
#include "common/core/xmldocument.h"

#include <QStringList>

namespace {

const QString errorElementName = QStringLiteral("error");

// What the reader says about answers that are well-formed but say nothing
// usable (shown as they stand in the window's error box).
const QString noDocumentElementMessage = QStringLiteral("The service's answer has no document element.");
const QString noChildMessage
    = QStringLiteral("The service's answer has no child under its document element.");
const QString noMessageTextMessage = QStringLiteral("The service's answer holds no message text.");
const QString noBlogElementMessage = QStringLiteral("The service's answer holds no blog element.");

// The text of a node for the service: singleTextOf, and never empty.
std::optional<QString> serviceTextOf(const XmlNode &node)
{
    std::optional<QString> text = singleTextOf(node);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// The answer's first child node, once a refusal and the unreadable cases that
// both requests share have been ruled out. Holding the node keeps the
// document alive; it goes when the caller's reading is done.
using FirstChildReading = std::variant<XmlNode, ServiceRefused, ServiceReplyUnreadable>;

FirstChildReading readFirstChild(const QString &answer)
{
    std::optional<XmlDocument> document;
    try {
        document = parseXmlDocument(answer);
    } catch (const XmlReadError &error) {
        return ServiceReplyUnreadable { error.message() };
    }
    const XmlNode root = document->documentElement();
    if (root.isNull())
        return ServiceReplyUnreadable { noDocumentElementMessage };
    const XmlNode first = root.firstChild();
    if (first.isNull())
        return ServiceReplyUnreadable { noChildMessage };
    if (first.nodeName() == errorElementName) {
        if (const auto message = serviceTextOf(first))
            return ServiceRefused { *message };
        return ServiceReplyUnreadable { noMessageTextMessage };
    }
    return first;
}

std::optional<QString> fieldOf(const XmlNode &blog, const QString &name)
{
    const XmlNode element = blog.firstChildElement(name);
    if (element.isNull())
        return std::nullopt;
    return serviceTextOf(element);
}

const QStringList blogFieldNames = { QStringLiteral("name"), QStringLiteral("id"), QStringLiteral("domain"),
    QStringLiteral("language"), QStringLiteral("encode"), QStringLiteral("rss_url") };

// A well-formed page that is not the service's (a captive portal's or a
// proxy's XHTML) has a first element too; holding none of a blog's fields, it
// is no blog with every field unreadable but no answer of the service at all.
bool holdsAnyBlogField(const XmlNode &element)
{
    for (const QString &name : blogFieldNames) {
        if (!element.firstChildElement(name).isNull())
            return true;
    }
    return false;
}

BlogEntry blogEntryFrom(const XmlNode &blog)
{
    BlogEntry entry;
    entry.name = fieldOf(blog, QStringLiteral("name"));
    entry.id = fieldOf(blog, QStringLiteral("id"));
    entry.domain = fieldOf(blog, QStringLiteral("domain"));
    entry.language = fieldOf(blog, QStringLiteral("language"));
    entry.encode = fieldOf(blog, QStringLiteral("encode"));
    entry.rss_url = fieldOf(blog, QStringLiteral("rss_url"));
    return entry;
}

} // namespace

AccountCheckOutcome readAccountAnswer(const QString &text)
{
    return std::visit(
        overloaded {
            [](const XmlNode &first) -> AccountCheckOutcome {
                if (const auto message = serviceTextOf(first))
                    return AccountAccepted { *message };
                return ServiceReplyUnreadable { noMessageTextMessage };
            },
            [](const ServiceRefused &refused) -> AccountCheckOutcome { return refused; },
            [](const ServiceReplyUnreadable &unreadable) -> AccountCheckOutcome { return unreadable; },
        },
        readFirstChild(text));
}

NextBlogOutcome readNextBlogAnswer(const QString &text)
{
    return std::visit(
        overloaded {
            [](const XmlNode &first) -> NextBlogOutcome {
                if (!first.isElement() || !holdsAnyBlogField(first))
                    return ServiceReplyUnreadable { noBlogElementMessage };
                return blogEntryFrom(first);
            },
            [](const ServiceRefused &refused) -> NextBlogOutcome { return refused; },
            [](const ServiceReplyUnreadable &unreadable) -> NextBlogOutcome { return unreadable; },
        },
        readFirstChild(text));
}
