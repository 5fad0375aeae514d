// The XML feed formats read with expat.

#include "feeds/xmlfeedreader.h"

#include "common/base/textrules.h"
#include "feeds/entrychoice.h"
#include "feeds/feedlinks.h"
#include "feeds/htmltext.h"
#include "feeds/rss091entities.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// All text the handlers are given (character data, and attribute values as
// expat hands them over) may come to at most the length of the document
// plus this many bytes: linear in what was downloaded. That stops "billion
// laughs" and quadratic blow-up documents in the text after a megabyte of
// work. It cannot stop one in an attribute value: expat builds each value
// whole, every entity in it expanded, before a handler sees it. Those are
// held by expat's own amplification guard, which covers attribute values
// from 2.4.1 on, the oldest expat the build accepts.
constexpr qsizetype kExpansionAllowance = 1024 * 1024;

// Expat's separator between a namespace name and a local name; it cannot
// occur in a name of a well-formed document.
constexpr char kNamespaceSeparator = '\x01';

// An entity's name in a reason is the feed's own text: kept short.
constexpr qsizetype kShownNameLength = 40;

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

std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

bool isAtomNamespace(std::string_view uri)
{
    return uri == kAtom10Namespace || uri == kAtom03Namespace;
}

enum class Format : quint8 { Rss, Rdf, Atom };

// The candidate links of an entry, best first; each is kept only when it is
// usable, and the first kept is the entry's link.
enum LinkRank : quint8 {
    ItemLink, // RSS's and RSS 1.0's link element
    HtmlAlternate, // an Atom alternate link to a web page, or with no type
    OtherAlternate, // an Atom alternate link of another type
    Identifier, // an RSS permalink guid, an Atom id, when a web address
    LinkRanks
};

// The fields of one item or entry as they are collected.
struct EntryInProgress {
    std::optional<EntryText> title;
    std::array<std::optional<EntryText>, 2> texts; // a summary, a content
    std::array<std::optional<QString>, LinkRanks> links;

    std::optional<QString> usableLink() const
    {
        for (const std::optional<QString> &link : links) {
            if (link)
                return link;
        }
        return std::nullopt;
    }
};

// Follows the element path from the document element down and collects the
// fields of the newest entry by the rules of the feed's format; which entry
// that is, EntryChoice decides.
class EntryCollector {
public:
    explicit EntryCollector(const FeedSource &source) : m_source(source) { }

    qsizetype depth() const { return static_cast<qsizetype>(m_open.size()); }

    // RSS 0.91 by its document type: items beside the channel count.
    void setRss09() { m_rss09 = true; }

    void startElement(std::string_view name, const XML_Char **attributes)
    {
        const XML_Char *base = attributeValue(attributes, kXmlBase);
        if (base)
            m_bases.emplace_back(base);
        const ExpandedName expandedName = expanded(name);
        const Step step = childStep(expandedName, attributes);
        m_open.push_back({ step, base != nullptr });
        if (step == Step::Item) {
            ++m_itemsSeen;
            m_entry = {};
        }
        if (m_capturing != Step::Other) {
            breakTextAt(expandedName);
            return;
        }
        switch (step) {
        case Step::Title:
            if (!m_entry.title)
                startCapture(step, kindOf(attributes));
            break;
        case Step::Link:
            if (m_format == Format::Atom)
                takeAtomLink(attributes);
            else if (!m_entry.links[ItemLink])
                startCapture(step, TextKind::Plain);
            break;
        case Step::AtomLink:
            takeAtomLink(attributes);
            break;
        case Step::Guid:
            if (!m_entry.links[Identifier] && isPermaLink(attributes))
                startCapture(step, TextKind::Plain);
            break;
        case Step::Id:
            if (!m_entry.links[Identifier])
                startCapture(step, TextKind::Plain);
            break;
        case Step::Summary:
        case Step::Content:
            startTextCapture(step, attributes);
            break;
        default:
            break;
        }
    }

    void endElement(std::string_view name)
    {
        if (m_capturing != Step::Other) {
            if (depth() == m_captureDepth)
                finishCapture();
            else
                breakTextAt(expanded(name));
        }
        if (m_open.back().setsBase)
            m_bases.pop_back();
        if (m_open.back().step == Step::Item)
            finishEntry();
        m_open.pop_back();
    }

    // Text and CDATA of the element and of all its descendants, in UTF-8.
    void characters(std::string_view text)
    {
        if (m_capturing == Step::Other)
            return;
        if (m_capturing == Step::Summary || m_capturing == Step::Content) {
            const size_t room
                = size_t(kEntryTextBytes) - std::min(m_captured.size(), size_t(kEntryTextBytes));
            if (text.size() > room) {
                text = text.substr(0, room);
                m_captureCut = true;
            }
        }
        m_captured += text;
    }

    EntryFields fields() const
    {
        EntryFields fields;
        const std::optional<EntryInProgress> &chosen = m_choice.entry();
        if (!chosen)
            return fields;
        fields.title = chosen->title;
        for (const std::optional<EntryText> &text : chosen->texts) {
            if (text)
                fields.texts.push_back(*text);
        }
        fields.link = m_choice.link();
        return fields;
    }

private:
    enum class Step : quint8 {
        Document,
        Channel,
        Item,
        Title,
        Link, // RSS's and RSS 1.0's link element, or an Atom entry's link
        AtomLink, // an Atom link in an RSS item
        Guid,
        Id,
        Summary, // RSS's description, Atom's summary
        Content, // Atom's content
        Other
    };

    struct Open {
        Step step;
        bool setsBase;
    };

    Step childStep(ExpandedName name, const XML_Char **attributes)
    {
        if (m_open.empty()) {
            m_format = formatOf(name, attributes);
            return Step::Document;
        }
        const Step parent = m_open.back().step;
        // Once an entry is chosen, what follows is only read to the end.
        if (m_choice.settled())
            return Step::Other;
        switch (m_format) {
        case Format::Rss:
            // .NET's syndication writer gives items only an Atom link.
            if (parent == Step::Item && isAtomNamespace(name.uri) && name.local == "link")
                return Step::AtomLink;
            // Elements in no namespace count, and those in the document
            // element's own namespace when the RSS is in one. A prefix of
            // another namespace ("dc:title", "atom:link") makes no match.
            if (!name.uri.empty() && name.uri != m_rssNamespace)
                return Step::Other;
            switch (parent) {
            case Step::Document:
                if (name.local == "channel")
                    return Step::Channel;
                // RSS 0.9x was often written with its items beside the
                // channel rather than inside it.
                return m_rss09 && name.local == "item" ? Step::Item : Step::Other;
            case Step::Channel:
                return name.local == "item" ? Step::Item : Step::Other;
            case Step::Item:
                return name.local == "title"      ? Step::Title
                    : name.local == "link"        ? Step::Link
                    : name.local == "guid"        ? Step::Guid
                    : name.local == "description" ? Step::Summary
                                                  : Step::Other;
            default:
                return Step::Other;
            }
        case Format::Rdf:
            if (parent == Step::Document && m_itemsSeen == 0 && name.uri == kRss090Namespace)
                m_itemNamespace = kRss090Namespace;
            if (name.uri != m_itemNamespace)
                return Step::Other;
            if (parent == Step::Document)
                return name.local == "item" ? Step::Item : Step::Other;
            if (parent == Step::Item) {
                return name.local == "title"      ? Step::Title
                    : name.local == "link"        ? Step::Link
                    : name.local == "description" ? Step::Summary
                                                  : Step::Other;
            }
            return Step::Other;
        case Format::Atom:
            if (name.uri != m_itemNamespace)
                return Step::Other;
            if (parent == Step::Document)
                return name.local == "entry" ? Step::Item : Step::Other;
            if (parent == Step::Item) {
                return name.local == "title"  ? Step::Title
                    : name.local == "link"    ? Step::Link
                    : name.local == "id"      ? Step::Id
                    : name.local == "summary" ? Step::Summary
                    : name.local == "content" ? Step::Content
                                              : Step::Other;
            }
            return Step::Other;
        }
        return Step::Other;
    }

    Format formatOf(ExpandedName root, const XML_Char **attributes)
    {
        if (root.uri == kRdfNamespace && root.local == "RDF") {
            // RSS 1.0, or its forerunner 0.90 when the first item is in
            // that one's namespace.
            m_itemNamespace = kRss10Namespace;
            return Format::Rdf;
        }
        if (isAtomNamespace(root.uri) && root.local == "feed") {
            m_itemNamespace = root.uri == kAtom10Namespace ? kAtom10Namespace : kAtom03Namespace;
            return Format::Atom;
        }
        // Atom as its early drafts' examples wrote it, with no namespace at
        // all: its entries and their fields are then in none either.
        if (root.uri.empty() && root.local == "feed") {
            m_itemNamespace = {};
            return Format::Atom;
        }
        if (root.local == "rss") {
            // RSS 2.0 in a default namespace (Userland's, as some sites
            // serve it) is RSS 2.0 all the same.
            m_rssNamespace = root.uri;
            const XML_Char *version = attributeValue(attributes, "version");
            if (version && trimmedView(version).substr(0, 3) == "0.9")
                m_rss09 = true;
        }
        return Format::Rss;
    }

    static TextKind kindOf(const XML_Char **attributes)
    {
        // Atom 1.0 names the kind, 0.3 a media type and, for binary text, a
        // mode. A binary media type means base64 in either.
        const XML_Char *type = attributeValue(attributes, "type");
        const XML_Char *mode = attributeValue(attributes, "mode");
        if (mode && equalsAsciiCaseless(mode, "base64"))
            return TextKind::Base64;
        const std::string_view kind = type ? trimmedView(type) : std::string_view();
        if (kind.empty())
            return TextKind::Plain;
        if (equalsAsciiCaseless(kind, "html") || equalsAsciiCaseless(kind, "text/html"))
            return TextKind::Html;
        const bool textual = equalsAsciiCaseless(kind, "text") || equalsAsciiCaseless(kind, "xhtml")
            || equalsAsciiCaseless(kind.substr(0, 5), "text/") || kind.find("xml") != std::string_view::npos;
        return textual ? TextKind::Plain : TextKind::Base64;
    }

    static bool isPermaLink(const XML_Char **attributes)
    {
        const XML_Char *permaLink = attributeValue(attributes, "isPermaLink");
        return !permaLink || !equalsAsciiCaseless(trimmedView(permaLink), "false");
    }

    // A web page: text/html, XHTML, or no type at all, which is what most
    // feeds write for the page.
    static bool isPageType(const XML_Char *type)
    {
        if (!type)
            return true;
        std::string_view media = trimmedView(type);
        media = trimmedView(media.substr(0, media.find(';')));
        return media.empty() || equalsAsciiCaseless(media, "text/html")
            || equalsAsciiCaseless(media, "application/xhtml+xml");
    }

    // A link that leads to the entry's own page: rel="alternate", or no rel,
    // which means the same; its target is an attribute. Among several, a web
    // page comes before other media (an enclosure's sound file, a PDF).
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
        const LinkRank rank = isPageType(attributeValue(attributes, "type")) ? HtmlAlternate : OtherAlternate;
        if (!m_entry.links[rank])
            m_entry.links[rank] = webLinkOf(href, m_bases, m_source);
    }

    // The entry's text, for a title when it has none. Out-of-line content
    // (src) and binary content hold no text to show.
    void startTextCapture(Step step, const XML_Char **attributes)
    {
        const size_t rank = step == Step::Summary ? 0 : 1;
        if (m_entry.texts[rank])
            return;
        TextKind kind = TextKind::Html; // RSS descriptions are html by custom
        if (m_format == Format::Atom) {
            if (attributeValue(attributes, "src"))
                return;
            kind = kindOf(attributes);
            if (kind == TextKind::Base64)
                return;
        }
        startCapture(step, kind);
    }

    // In xhtml text the markup is elements: a paragraph or line break among
    // them parts words as a blank would.
    void breakTextAt(ExpandedName name)
    {
        if ((m_capturing == Step::Summary || m_capturing == Step::Content)
            && m_captured.size() < size_t(kEntryTextBytes)
            && isHtmlBlockName(QString::fromUtf8(name.local.data(), qsizetype(name.local.size()))))
            m_captured += ' ';
    }

    void startCapture(Step step, TextKind kind)
    {
        m_capturing = step;
        m_captureKind = kind;
        m_captureDepth = depth();
        m_captured.clear();
        m_captureCut = false;
    }

    void finishCapture()
    {
        switch (m_capturing) {
        case Step::Title:
            m_entry.title = EntryText { std::move(m_captured), m_captureKind };
            break;
        case Step::Link:
            m_entry.links[ItemLink] = webLinkOf(m_captured, m_bases, m_source);
            break;
        case Step::Guid:
        case Step::Id: {
            // Feeds that give each item only a guid (some podcast and forum
            // software) or an entry only an id are read as feed readers read
            // them: one that is a web address is the entry's address.
            const QString identifier = trimBlanks(QString::fromUtf8(m_captured));
            if (isWebAddress(identifier))
                m_entry.links[Identifier] = identifier;
            break;
        }
        case Step::Summary:
        case Step::Content:
            m_entry.texts[m_capturing == Step::Summary ? 0 : 1]
                = EntryText { std::move(m_captured), m_captureKind, m_captureCut };
            break;
        default:
            break;
        }
        m_captured.clear();
        m_capturing = Step::Other;
    }

    void finishEntry()
    {
        std::optional<QString> link = m_entry.usableLink();
        m_choice.offer(std::move(m_entry), std::move(link));
        m_entry = {};
    }

    const FeedSource &m_source;
    // Of the item or entry and its fields, for the formats in a namespace.
    std::string_view m_itemNamespace;
    // The document element's namespace when it is an rss element in one.
    // A copy: expat's names last only as long as the call that reports them.
    std::string m_rssNamespace;
    bool m_rss09 = false;
    Format m_format = Format::Rss;
    std::vector<Open> m_open;
    std::vector<std::string> m_bases;
    qsizetype m_itemsSeen = 0;
    EntryInProgress m_entry;
    EntryChoice<EntryInProgress> m_choice;
    Step m_capturing = Step::Other;
    TextKind m_captureKind = TextKind::Plain;
    qsizetype m_captureDepth = 0;
    std::string m_captured;
    bool m_captureCut = false;
};

// One parse: the fields found so far, the text budget, and the verdict on
// what expat cannot refuse by itself.
class FeedParse {
public:
    FeedParse(XML_Parser parser, qsizetype textBudget, const FeedSource &source)
        : m_parser(parser), m_textBudget(textBudget), m_fields(source)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &FeedParse::onStart, &FeedParse::onEnd);
        XML_SetCharacterDataHandler(parser, &FeedParse::onCharacters);
        XML_SetStartDoctypeDeclHandler(parser, &FeedParse::onDocumentType);
        // A reference to an entity whose declaration was not read (declared
        // in a document type definition outside the feed, which is never
        // fetched, or not at all): the text it stands for cannot be known,
        // unless the document type is one the reader knows by heart.
        XML_SetSkippedEntityHandler(parser, &FeedParse::onSkippedEntity);
        // Expat reads nothing by itself: an external entity, parameter
        // entity or document type subset is read only by a handler, and this
        // parse sets none. So nothing is ever fetched or opened, and an
        // external entity's text is simply missing.
    }

    const std::optional<QString> &refusal() const { return m_refusal; }
    const EntryCollector &collector() const { return m_fields; }

private:
    static FeedParse &of(void *userData) { return *static_cast<FeedParse *>(userData); }

    static void XMLCALL onStart(void *userData, const XML_Char *name, const XML_Char **attributes)
    {
        FeedParse &parse = of(userData);
        // Taken in even when the budget runs out here: expat still reports
        // the end of an empty element after the parse has been stopped.
        parse.m_fields.startElement(name, attributes);
        if (parse.m_fields.depth() > kDeepestNesting)
            parse.refuse(QStringLiteral("elements nest more than %1 levels deep").arg(kDeepestNesting));
        qsizetype length = 0;
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2)
            length += static_cast<qsizetype>(std::char_traits<char>::length(attribute[1]));
        parse.spend(length);
    }

    static void XMLCALL onEnd(void *userData, const XML_Char *name)
    {
        of(userData).m_fields.endElement(name);
    }

    static void XMLCALL onCharacters(void *userData, const XML_Char *text, int length)
    {
        FeedParse &parse = of(userData);
        if (parse.spend(length))
            parse.m_fields.characters(std::string_view(text, static_cast<size_t>(length)));
    }

    static void XMLCALL onDocumentType(
        void *userData, const XML_Char *, const XML_Char *, const XML_Char *publicId, int)
    {
        FeedParse &parse = of(userData);
        if (publicId && std::string_view(publicId) == kRss091PublicId) {
            parse.m_rss091 = true;
            parse.m_fields.setRss09();
        }
    }

    static void XMLCALL onSkippedEntity(void *userData, const XML_Char *name, int isParameterEntity)
    {
        FeedParse &parse = of(userData);
        const char32_t character = parse.m_rss091 && !isParameterEntity ? rss091EntityCharacter(name) : 0;
        if (character == 0) {
            parse.refuse(QStringLiteral("a reference to the undeclared entity \"%1\"")
                             .arg(QString::fromUtf8(name).left(kShownNameLength)));
            return;
        }
        const QByteArray utf8 = QStringView(QChar::fromUcs4(character)).toUtf8();
        if (parse.spend(utf8.size()))
            parse.m_fields.characters(std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    bool spend(qsizetype length)
    {
        m_textSeen += length;
        if (m_textSeen <= m_textBudget)
            return true;
        refuse(QStringLiteral("entities expand to more than %1 bytes of text").arg(m_textBudget));
        return false;
    }

    // The first reason stands: the parser stops there.
    void refuse(const QString &reason)
    {
        if (m_refusal)
            return;
        XML_StopParser(m_parser, XML_FALSE);
        m_refusal = reason;
    }

    XML_Parser m_parser;
    qsizetype m_textBudget;
    qsizetype m_textSeen = 0;
    std::optional<QString> m_refusal;
    bool m_rss091 = false;
    EntryCollector m_fields;
};

// Where the parser stands, as line (from 1) and column (from 0, in bytes of
// the text it was given). expat 2.9 gives both in 64 bits and deprecates the
// older calls, which Debian 12's expat alone has.
struct ParsePosition {
    std::uint64_t line;
    std::uint64_t column;
};

ParsePosition parsePosition(XML_Parser parser)
{
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
    return { XML_GetCurrentLineNumber64(parser), XML_GetCurrentColumnNumber64(parser) };
#else
    return { XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) };
#endif
}

// The reason a parse ended, and where in the body.
QString whereParseEnded(XML_Parser parser, const std::optional<QString> &refusal, TextOffset start)
{
    const QString reason = refusal ? *refusal : QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)));
    const ParsePosition position = parsePosition(parser);
    const auto line = qsizetype(position.line);
    return QStringLiteral("XML at line %1, column %2: %3")
        .arg(start.lineInBody(line))
        .arg(start.columnInBody(line, qsizetype(position.column) + 1))
        .arg(reason);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

} // namespace

std::variant<EntryFields, FeedParseFailed> readXmlFeed(
    const QByteArray &utf8, const FeedSource &source, TextOffset start)
{
    // Naming UTF-8 here makes the parser read the text as UTF-8 whatever
    // encoding the XML declaration names: it has been converted already.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser)
        return FeedParseFailed { QStringLiteral("cannot start the XML parser") };
    FeedParse parse(parser.get(), utf8.size() + kExpansionAllowance, source);

    for (qsizetype pos = 0;;) {
        const qsizetype size = std::min(kSliceBytes, utf8.size() - pos);
        const bool last = pos + size == utf8.size();
        const bool parsed
            = XML_Parse(parser.get(), utf8.constData() + pos, static_cast<int>(size), last) == XML_STATUS_OK;
        if (!parsed || parse.refusal())
            return FeedParseFailed { whereParseEnded(parser.get(), parse.refusal(), start) };
        pos += size;
        if (last)
            break;
    }
    return parse.collector().fields();
}
