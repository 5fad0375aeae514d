// A feed's bytes to its newest article: the encoding found, the format told
// apart, and the note's title and link chosen by one rule for every format.

#include "feeds/feedparser.h"

#include "common/base/overloaded.h"
#include "feeds/entrytext.h"
#include "feeds/jsonfeedreader.h"
#include "feeds/xmlfeedreader.h"

#include <QByteArrayView>

namespace {

// A title or link longer than this is no article a note can show: the note
// program takes both on its command line, where Linux refuses any one
// argument over 128 KiB (32768 characters are at most 96 KiB of UTF-8).
constexpr qsizetype kLongestField = 32768;

constexpr QByteArrayView kUtf8Mark = "\xEF\xBB\xBF";

bool namesJson(const QByteArray &contentType)
{
    const QByteArray mediaType = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    return mediaType == "application/feed+json" || mediaType == "application/json";
}

// Where the document's first character is, past blanks and byte-order
// marks (a JSON text may start with blanks, but not with a mark).
qsizetype firstCharacter(QByteArrayView text)
{
    qsizetype at = 0;
    for (;;) {
        if (text.sliced(at).startsWith(kUtf8Mark))
            at += kUtf8Mark.size();
        else if (at < text.size()
            && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
        else
            return at;
    }
}

// A JSON Feed is known by its first character, an object's brace; or, for a
// body that does not start as XML does, by the answer's JSON media type.
// `start` is the text from its first character on.
bool isJsonFeed(QByteArrayView start, const QByteArray &contentType)
{
    if (start.startsWith('{'))
        return true;
    return !start.startsWith('<') && namesJson(contentType);
}

// The note's title: the entry's own; for an entry without one, one made of
// its text; with no text either, its link.
std::optional<QString> titleOf(const EntryFields &entry)
{
    if (entry.title)
        return plainTextOf(*entry.title);
    for (const EntryText &text : entry.texts) {
        QString made = titleMadeOf(text);
        if (!made.isEmpty())
            return made;
    }
    return entry.link;
}

// The fields, or why the body is no document they can be read from.
std::variant<ArticleFields, FeedParseFailed> readArticleFields(
    const QByteArray &body, const FeedSource &source)
{
    // All or nothing: one byte sequence that does not decode in the feed's
    // encoding (an overlong form, a surrogate, a sequence cut short) and
    // there is no text to parse.
    const std::optional<FeedText> text = decodeFeedText(body, source.encoding);
    if (!text)
        return FeedParseFailed { QStringLiteral("the body does not decode in the feed's encoding") };
    const qsizetype first = firstCharacter(text->utf8);
    std::variant<EntryFields, FeedParseFailed> entry
        = isJsonFeed(QByteArrayView(text->utf8).sliced(first), source.encoding.contentType)
        ? readJsonFeed(QByteArrayView(text->utf8).sliced(first), source,
            text->start.after(QByteArrayView(text->utf8).first(first)))
        : readXmlFeed(text->utf8, source, text->start);
    return std::visit(overloaded {
                          [](const EntryFields &fields) -> std::variant<ArticleFields, FeedParseFailed> {
                              return ArticleFields { titleOf(fields), fields.link };
                          },
                          [](FeedParseFailed &failed) -> std::variant<ArticleFields, FeedParseFailed> {
                              return std::move(failed);
                          },
                      },
        entry);
}

// Why a field the note needs is unusable; nullopt when it is usable.
std::optional<QString> fieldProblem(const std::optional<QString> &field, QLatin1String name)
{
    if (!field)
        return QStringLiteral("the newest entry has no %1").arg(name);
    if (field->size() > kLongestField)
        return QStringLiteral("the newest entry's %1 is over %2 characters").arg(name).arg(kLongestField);
    return std::nullopt;
}

} // namespace

std::optional<ArticleFields> parseArticleFields(const QByteArray &body, const FeedSource &source)
{
    std::variant<ArticleFields, FeedParseFailed> read = readArticleFields(body, source);
    if (auto *fields = std::get_if<ArticleFields>(&read))
        return std::move(*fields);
    return std::nullopt;
}

FeedParseResult parseLatestArticle(const QByteArray &body, const FeedSource &source)
{
    std::variant<ArticleFields, FeedParseFailed> read = readArticleFields(body, source);
    return std::visit(overloaded {
                          [](FeedParseFailed &failed) -> FeedParseResult { return std::move(failed); },
                          [](ArticleFields &fields) -> FeedParseResult {
                              if (const auto problem = fieldProblem(fields.title, QLatin1String("title")))
                                  return FeedParseFailed { *problem };
                              if (const auto problem = fieldProblem(fields.link, QLatin1String("link")))
                                  return FeedParseFailed { *problem };
                              return LatestArticle { std::move(*fields.title), std::move(*fields.link) };
                          },
                      },
        read);
}
