// A feed's bytes to its newest article: the encoding found, the format told
// apart, and the note's title and link chosen by one rule for every format.

#include "feeds/feedparser.h"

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
bool isJsonFeed(QByteArrayView text, const QByteArray &contentType)
{
    const QByteArrayView start = text.sliced(firstCharacter(text));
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
    if (entry.link && !entry.link->isEmpty())
        return *entry.link;
    return std::nullopt;
}

} // namespace

std::optional<ArticleFields> parseArticleFields(const QByteArray &body, const FeedSource &source)
{
    // All or nothing: one byte sequence that does not decode in the feed's
    // encoding (an overlong form, a surrogate, a sequence cut short) and
    // there is no text to parse.
    const std::optional<FeedText> text = decodeFeedText(body, source.encoding);
    if (!text)
        return std::nullopt;
    const std::optional<EntryFields> entry = isJsonFeed(text->utf8, source.encoding.contentType)
        ? readJsonFeed(text->utf8.sliced(firstCharacter(text->utf8)), source)
        : readXmlFeed(text->utf8, source);
    if (!entry)
        return std::nullopt;
    return ArticleFields { titleOf(*entry), entry->link };
}

FeedParseResult parseLatestArticle(const QByteArray &body, const FeedSource &source)
{
    std::optional<ArticleFields> fields = parseArticleFields(body, source);
    if (!fields || !fields->title || !fields->link || fields->title->size() > kLongestField
        || fields->link->size() > kLongestField)
        return FeedParseFailed {};
    return LatestArticle { std::move(*fields->title), std::move(*fields->link) };
}
