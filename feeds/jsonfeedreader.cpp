// JSON Feed read with Qt's JSON reader.

#include "feeds/jsonfeedreader.h"

#include "common/base/textrules.h"
#include "feeds/feedlinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>

namespace {

// Qt's reader refuses a document only past its own limit, recursing as it
// goes; the feed's bound is the XML reader's, found before any tree is built.
bool nestsTooDeep(const QByteArray &json)
{
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kDeepestNesting)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

std::optional<QString> stringMember(const QJsonObject &object, QLatin1String name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Qt names the byte where its reader stopped; a person looks for a line and
// a column (from 1, in bytes, as the XML reader counts them).
QString whereJsonEnded(const QByteArray &utf8, const QJsonParseError &error, TextOffset start)
{
    const qsizetype offset = std::clamp<qsizetype>(error.offset, 0, utf8.size());
    const QByteArrayView before(utf8.constData(), offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const qsizetype line = before.count('\n') + 1;
    return QStringLiteral("JSON at line %1, column %2: %3")
        .arg(start.lineInBody(line))
        .arg(start.columnInBody(line, offset - lineStart + 1))
        .arg(error.errorString());
}

// At most the first kEntryTextBytes characters: a title needs far fewer.
EntryText entryTextOf(const QString &text, TextKind kind)
{
    return EntryText { text.left(kEntryTextBytes).toStdString(), kind, text.size() > kEntryTextBytes };
}

} // namespace

std::variant<EntryFields, FeedParseFailed> readJsonFeed(
    const QByteArray &utf8, const FeedSource &source, TextOffset start)
{
    if (nestsTooDeep(utf8))
        return FeedParseFailed { QStringLiteral("JSON nests more than %1 levels deep").arg(kDeepestNesting) };
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return FeedParseFailed { whereJsonEnded(utf8, error, start) };
    if (!document.isObject())
        return FeedParseFailed { QStringLiteral("the JSON text is no object") };

    EntryFields fields;
    const QJsonArray items = document.object().value(QLatin1String("items")).toArray();
    if (items.isEmpty())
        return fields;
    const QJsonObject item = items.first().toObject();

    // Titles are optional, and micro.blog and its kin write an empty one
    // for every post without.
    if (const std::optional<QString> title = stringMember(item, QLatin1String("title"));
        title && !trimBlanks(*title).isEmpty())
        fields.title = EntryText { title->toStdString(), TextKind::Plain };

    static const std::array<std::pair<QLatin1String, TextKind>, 3> texts { {
        { QLatin1String("content_text"), TextKind::Plain },
        { QLatin1String("content_html"), TextKind::Html },
        { QLatin1String("summary"), TextKind::Plain },
    } };
    for (const auto &[name, kind] : texts) {
        if (const std::optional<QString> text = stringMember(item, name))
            fields.texts.push_back(entryTextOf(*text, kind));
    }

    // url is the item's own page; external_url, for a link blog, the page
    // the item is about.
    for (const QLatin1String name : { QLatin1String("url"), QLatin1String("external_url") }) {
        if (const std::optional<QString> written = stringMember(item, name)) {
            if (std::optional<QString> link = webLinkOf(written->toStdString(), {}, source)) {
                fields.link = std::move(link);
                break;
            }
        }
    }
    return fields;
}
