#include "feeds/feedparser.h"

#include "htmltext.h"
#include "textrules.h"

#include <QByteArrayView>

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The feed is read as a stream by expat: the parser keeps the first matches
// and goes on to the end only to make sure the document is well-formed. No
// tree is built, and the body is handed over a slice at a time so that the
// parser's working buffer stays small and is reused for the whole feed.
//
// Expat rather than QXmlStreamReader: it checks the same well-formedness
// rules on the UTF-8 bytes themselves, where Qt's reader first converts every
// character to UTF-16 and appends them one at a time; on a typical feed that
// is three times the work, and the parse is the largest part of a cycle that
// is not the network's.

namespace {

// Small enough that the parser's buffer stays a reused heap block, instead of
// a large block that the allocator maps and gives back on every feed.
constexpr qsizetype kSliceBytes = 8 * 1024;

// All text the parser reports (character data and attribute values, entity
// expansions included) may come to at most the length of the document plus
// this many bytes: linear in what was downloaded. That stops "billion laughs"
// and quadratic blow-up documents after a megabyte of work; expat's own
// amplification guard stands behind it.
constexpr qsizetype kExpansionAllowance = 1024 * 1024;

// A title or link longer than this is no article a note can show: the note
// program takes both on its command line, where Linux refuses any one
// argument over 128 KiB (32768 characters are at most 96 KiB of UTF-8).
constexpr qsizetype kLongestField = 32768;

// Expat's separator between a namespace name and a local name; it cannot
// occur in a name of a well-formed document.
constexpr char kNamespaceSeparator = '\x01';

constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss10Namespace = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090Namespace = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kAtom10Namespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03Namespace = "http://purl.org/atom/ns#";
constexpr std::string_view kXmlBase = "http://www.w3.org/XML/1998/namespace\x01"
                                      "base";

// An expanded name as expat reports it: "uri<separator>local", or only the
// local name for an element or attribute in no namespace.
struct ExpandedName {
    std::string_view uri;
    std::string_view local;
    bool inNoNamespace() const { return uri.empty(); }
};

ExpandedName expanded(std::string_view name)
{
    const size_t separator = name.find(kNamespaceSeparator);
    if (separator == std::string_view::npos)
        return { {}, name };
    return { name.substr(0, separator), name.substr(separator + 1) };
}

const XML_Char *attributeValue(const XML_Char **attributes, std::string_view name)
{
    for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
        if (name == attribute[0])
            return attribute[1];
    }
    return nullptr;
}

bool equalsAsciiCaseless(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size()
        && std::equal(text.begin(), text.end(), lower.begin(),
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

enum class Format : quint8 { Rss, Rdf, Atom };

enum class TitleType : quint8 { Text, Html, Base64 };

// A field's text, or for an Atom link its href, with the xml:base values in
// force where it stood, outermost first.
struct Field {
    std::string text;
    std::vector<std::string> bases;
};

// Follows the element path from the document element down and collects the
// fields of the newest article by the rule of the feed's format.
class FirstItemFields {
public:
    qsizetype depth() const { return static_cast<qsizetype>(open_.size()); }
    Format format() const { return format_; }
    const std::optional<Field> &title() const { return title_; }
    const std::optional<Field> &link() const { return link_; }
    const std::optional<Field> &guid() const { return guid_; }
    TitleType titleType() const { return titleType_; }

    void startElement(std::string_view name, const XML_Char **attributes)
    {
        const XML_Char *base = attributeValue(attributes, kXmlBase);
        if (base)
            bases_.emplace_back(base);
        const Step step = childStep(expanded(name));
        open_.push_back({ step, base != nullptr });
        if (step == Step::Item)
            ++itemsSeen_;
        if (capturing_ != Step::Other)
            return;
        switch (step) {
        case Step::Title:
            if (!title_)
                startCapture(step, titleTypeOf(attributes));
            break;
        case Step::Link:
            if (link_)
                break;
            if (format_ == Format::Atom)
                takeAtomLink(attributes);
            else
                startCapture(step, TitleType::Text);
            break;
        case Step::Guid:
            if (!guid_ && itemsSeen_ == 1 && isPermaLink(attributes))
                startCapture(step, TitleType::Text);
            break;
        default:
            break;
        }
    }

    void endElement()
    {
        if (capturing_ != Step::Other && depth() == captureDepth_) {
            Field field { std::move(captured_), bases_ };
            (capturing_ == Step::Title         ? title_
                    : capturing_ == Step::Link ? link_
                                               : guid_)
                = std::move(field);
            captured_.clear();
            capturing_ = Step::Other;
        }
        if (open_.back().setsBase)
            bases_.pop_back();
        open_.pop_back();
    }

    // Text and CDATA of the element and of all its descendants, in UTF-8.
    void characters(std::string_view text)
    {
        if (capturing_ != Step::Other)
            captured_ += text;
    }

private:
    enum class Step : quint8 { Document, Channel, Item, Title, Link, Guid, Other };

    struct Open {
        Step step;
        bool setsBase;
    };

    Step childStep(ExpandedName name)
    {
        if (open_.empty()) {
            format_ = formatOf(name);
            return Step::Document;
        }
        // Only the first item or entry counts where the format keeps title
        // and link together.
        const bool firstItem = itemsSeen_ == 1;
        switch (format_) {
        case Format::Rss:
            // Only elements in no namespace count: neither a default
            // namespace nor a prefix ("dc:title", "atom:link") makes a match.
            if (!name.inNoNamespace())
                return Step::Other;
            switch (open_.back().step) {
            case Step::Document:
                return name.local == "channel" ? Step::Channel : Step::Other;
            case Step::Channel:
                return name.local == "item" ? Step::Item : Step::Other;
            case Step::Item:
                return name.local == "title" ? Step::Title
                    : name.local == "link"   ? Step::Link
                    : name.local == "guid"   ? Step::Guid
                                             : Step::Other;
            default:
                return Step::Other;
            }
        case Format::Rdf:
            if (open_.back().step == Step::Document && itemsSeen_ == 0 && name.uri == kRss090Namespace)
                itemNamespace_ = kRss090Namespace;
            if (name.uri != itemNamespace_)
                return Step::Other;
            if (open_.back().step == Step::Document)
                return name.local == "item" ? Step::Item : Step::Other;
            if (open_.back().step == Step::Item && firstItem)
                return name.local == "title" ? Step::Title : name.local == "link" ? Step::Link : Step::Other;
            return Step::Other;
        case Format::Atom:
            if (name.uri != itemNamespace_)
                return Step::Other;
            if (open_.back().step == Step::Document)
                return name.local == "entry" ? Step::Item : Step::Other;
            if (open_.back().step == Step::Item && firstItem)
                return name.local == "title" ? Step::Title : name.local == "link" ? Step::Link : Step::Other;
            return Step::Other;
        }
        return Step::Other;
    }

    Format formatOf(ExpandedName root)
    {
        if (root.uri == kRdfNamespace && root.local == "RDF") {
            // RSS 1.0, or its forerunner 0.90 when the first item is in
            // that one's namespace.
            itemNamespace_ = kRss10Namespace;
            return Format::Rdf;
        }
        if ((root.uri == kAtom10Namespace || root.uri == kAtom03Namespace) && root.local == "feed") {
            itemNamespace_ = root.uri == kAtom10Namespace ? kAtom10Namespace : kAtom03Namespace;
            return Format::Atom;
        }
        return Format::Rss;
    }

    static TitleType titleTypeOf(const XML_Char **attributes)
    {
        // Atom 1.0 names the kind, 0.3 a media type and, for binary text, a
        // mode. A binary media type means base64 in either.
        const XML_Char *type = attributeValue(attributes, "type");
        const XML_Char *mode = attributeValue(attributes, "mode");
        if (mode && equalsAsciiCaseless(mode, "base64"))
            return TitleType::Base64;
        const std::string_view kind = type ? trimmedView(type) : std::string_view();
        if (kind.empty())
            return TitleType::Text;
        if (equalsAsciiCaseless(kind, "html") || equalsAsciiCaseless(kind, "text/html"))
            return TitleType::Html;
        const bool textual = equalsAsciiCaseless(kind, "text") || equalsAsciiCaseless(kind, "xhtml")
            || equalsAsciiCaseless(kind.substr(0, 5), "text/") || kind.find("xml") != std::string_view::npos;
        return textual ? TitleType::Text : TitleType::Base64;
    }

    static bool isPermaLink(const XML_Char **attributes)
    {
        const XML_Char *permaLink = attributeValue(attributes, "isPermaLink");
        return !permaLink || !equalsAsciiCaseless(trimmedView(permaLink), "false");
    }

    static std::string_view trimmedView(std::string_view text)
    {
        while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
            text.remove_prefix(1);
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
            text.remove_suffix(1);
        return text;
    }

    // The first link that leads to the entry's own page: rel="alternate",
    // or no rel, which means the same; its target is an attribute.
    void takeAtomLink(const XML_Char **attributes)
    {
        const XML_Char *rel = attributeValue(attributes, "rel");
        const XML_Char *href = attributeValue(attributes, "href");
        if (!href)
            return;
        if (rel) {
            const std::string_view relation = trimmedView(rel);
            if (relation != "alternate" && relation != "http://www.iana.org/assignments/relation/alternate")
                return;
        }
        link_ = Field { href, bases_ };
    }

    void startCapture(Step step, TitleType type)
    {
        capturing_ = step;
        captureDepth_ = depth();
        captured_.clear();
        if (step == Step::Title)
            titleType_ = type;
    }

    // Of the item or entry and its fields, for the formats in a namespace.
    std::string_view itemNamespace_;
    Format format_ = Format::Rss;
    std::vector<Open> open_;
    std::vector<std::string> bases_;
    qsizetype itemsSeen_ = 0;
    std::optional<Field> title_;
    std::optional<Field> link_;
    std::optional<Field> guid_;
    TitleType titleType_ = TitleType::Text;
    Step capturing_ = Step::Other;
    qsizetype captureDepth_ = 0;
    std::string captured_;
};

// One parse: the fields found so far, the text budget, and the verdict on
// what expat cannot refuse by itself.
class FeedParse {
public:
    FeedParse(XML_Parser parser, qsizetype textBudget) : parser_(parser), textBudget_(textBudget)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &FeedParse::onStart, &FeedParse::onEnd);
        XML_SetCharacterDataHandler(parser, &FeedParse::onCharacters);
        // A reference to an entity whose declaration was not read (declared
        // in a document type definition outside the feed, which is never
        // fetched, or not at all): the text it stands for cannot be known.
        XML_SetSkippedEntityHandler(parser, &FeedParse::onSkippedEntity);
        // Expat reads nothing by itself: an external entity, parameter
        // entity or document type subset is read only by a handler, and this
        // parse sets none. So nothing is ever fetched or opened, and an
        // external entity's text is simply missing.
    }

    bool refused() const { return refused_; }
    const FirstItemFields &fields() const { return fields_; }

private:
    static FeedParse &of(void *userData) { return *static_cast<FeedParse *>(userData); }

    static void XMLCALL onStart(void *userData, const XML_Char *name, const XML_Char **attributes)
    {
        FeedParse &parse = of(userData);
        // Taken in even when the budget runs out here: expat still reports
        // the end of an empty element after the parse has been stopped.
        parse.fields_.startElement(name, attributes);
        qsizetype length = 0;
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2)
            length += static_cast<qsizetype>(std::char_traits<char>::length(attribute[1]));
        parse.spend(length);
    }

    static void XMLCALL onEnd(void *userData, const XML_Char *) { of(userData).fields_.endElement(); }

    static void XMLCALL onCharacters(void *userData, const XML_Char *text, int length)
    {
        FeedParse &parse = of(userData);
        if (parse.spend(length))
            parse.fields_.characters(std::string_view(text, static_cast<size_t>(length)));
    }

    static void XMLCALL onSkippedEntity(void *userData, const XML_Char *, int) { of(userData).refuse(); }

    bool spend(qsizetype length)
    {
        textSeen_ += length;
        if (textSeen_ <= textBudget_)
            return true;
        refuse();
        return false;
    }

    void refuse()
    {
        if (!refused_)
            XML_StopParser(parser_, XML_FALSE);
        refused_ = true;
    }

    XML_Parser parser_;
    qsizetype textBudget_;
    qsizetype textSeen_ = 0;
    bool refused_ = false;
    FirstItemFields fields_;
};

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

bool hasScheme(QStringView reference)
{
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto isAlpha = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (reference.isEmpty() || !isAlpha(reference[0]))
        return false;
    for (const QChar c : reference.sliced(1)) {
        if (c == u':')
            return true;
        if (!isAlpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

// A link with a scheme stays as the feed wrote it; a relative one resolves
// against the innermost xml:base, itself resolved against the ones around
// it and finally against the feed's own address.
std::optional<QString> resolvedLink(const Field &link, const FeedSource &source)
{
    const QString written = trimBlanks(QString::fromUtf8(link.text));
    if (hasScheme(written))
        return written;
    std::optional<QString> base;
    if (!source.address.isEmpty())
        base = source.address;
    const auto resolve = [&](const QString &reference) -> std::optional<QString> {
        if (!base || !source.resolveLink)
            return std::nullopt;
        return source.resolveLink(*base, reference);
    };
    for (const std::string &value : link.bases) {
        const QString xmlBase = trimBlanks(QString::fromUtf8(value));
        base = hasScheme(xmlBase) ? std::optional<QString>(xmlBase) : resolve(xmlBase);
    }
    return resolve(written);
}

QString titleText(const FirstItemFields &fields)
{
    const std::string &captured = fields.title()->text;
    switch (fields.titleType()) {
    case TitleType::Html:
        return trimBlanks(plainTextOfHtml(QString::fromUtf8(captured)));
    case TitleType::Base64: {
        // Text that is no base64 of UTF-8 text is shown as it stands.
        QByteArray encoded(captured.data(), qsizetype(captured.size()));
        encoded.removeIf([](char c) { return static_cast<unsigned char>(c) <= 0x20; });
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && QByteArrayView(*decoded).isValidUtf8())
            return trimBlanks(QString::fromUtf8(*decoded));
        break;
    }
    case TitleType::Text:
        break;
    }
    return trimBlanks(QString::fromUtf8(captured));
}

bool isWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<QString> linkOf(const FirstItemFields &fields, const FeedSource &source)
{
    if (fields.format() == Format::Rss && !fields.link()) {
        // Feeds that give each item only a guid (some podcast and forum
        // software) are read as feed readers read them: a permalink guid
        // is the item's address.
        if (fields.guid()) {
            const QString guid = trimBlanks(QString::fromUtf8(fields.guid()->text));
            if (isWebAddress(guid))
                return guid;
        }
        return std::nullopt;
    }
    if (!fields.link())
        return std::nullopt;
    // An empty RSS link has always been an empty link, not a failure; in
    // RSS 1.0 and Atom it leads nowhere.
    if (trimBlanks(QString::fromUtf8(fields.link()->text)).isEmpty())
        return fields.format() == Format::Rss ? std::optional<QString>(QString()) : std::nullopt;
    return resolvedLink(*fields.link(), source);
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
    const QByteArray &utf8 = text->utf8;

    // Naming UTF-8 here makes the parser read the text as UTF-8 whatever
    // encoding the XML declaration names: it has been converted already.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser)
        return std::nullopt;
    FeedParse parse(parser.get(), utf8.size() + kExpansionAllowance);

    for (qsizetype pos = 0;;) {
        const qsizetype size = std::min(kSliceBytes, utf8.size() - pos);
        const bool last = pos + size == utf8.size();
        if (XML_Parse(parser.get(), utf8.constData() + pos, static_cast<int>(size), last) != XML_STATUS_OK
            || parse.refused())
            return std::nullopt;
        pos += size;
        if (last)
            break;
    }
    const FirstItemFields &fields = parse.fields();
    return ArticleFields { fields.title() ? std::optional<QString>(titleText(fields)) : std::nullopt,
        linkOf(fields, source) };
}

FeedParseResult parseLatestArticle(const QByteArray &body, const FeedSource &source)
{
    std::optional<ArticleFields> fields = parseArticleFields(body, source);
    if (!fields || !fields->title || !fields->link || fields->title->size() > kLongestField
        || fields->link->size() > kLongestField)
        return FeedParseFailed {};
    return LatestArticle { std::move(*fields->title), std::move(*fields->link) };
}
