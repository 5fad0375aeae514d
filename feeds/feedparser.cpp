#include "feeds/feedparser.h"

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

// Expat's separator between a namespace name and a local name; it cannot
// occur in a name of a well-formed document.
constexpr char kNamespaceSeparator = '\x01';

// Follows the element path below the document element and collects the text
// content of the first channel/item/title and the first channel/item/link.
class FirstItemFields {
public:
    qsizetype depth() const { return static_cast<qsizetype>(open_.size()); }
    bool complete() const { return title_ && link_; }
    LatestArticle article() const
    {
        return { trimBlanks(QString::fromUtf8(*title_)), trimBlanks(QString::fromUtf8(*link_)) };
    }

    void startElement(std::string_view name)
    {
        const Step step = childStep(name);
        open_.push_back(step);
        if (capturing_ != Step::Other)
            return;
        if ((step == Step::Title && !title_) || (step == Step::Link && !link_)) {
            capturing_ = step;
            captureDepth_ = depth();
            captured_.clear();
        }
    }

    void endElement()
    {
        if (capturing_ != Step::Other && depth() == captureDepth_) {
            (capturing_ == Step::Title ? title_ : link_) = captured_;
            capturing_ = Step::Other;
        }
        open_.pop_back();
    }

    // Text and CDATA of the element and of all its descendants, in UTF-8.
    void characters(std::string_view text)
    {
        if (capturing_ != Step::Other)
            captured_ += text;
    }

private:
    enum class Step : quint8 { Document, Channel, Item, Title, Link, Other };

    Step childStep(std::string_view name) const
    {
        if (open_.empty())
            return Step::Document; // its name is not tested
        // Only elements in no namespace count: neither a default namespace
        // nor a prefix ("dc:title", "atom:link") makes a match. Expat names an
        // element in a namespace "uri<separator>local".
        if (name.find(kNamespaceSeparator) != std::string_view::npos)
            return Step::Other;
        switch (open_.back()) {
        case Step::Document:
            return name == "channel" ? Step::Channel : Step::Other;
        case Step::Channel:
            return name == "item" ? Step::Item : Step::Other;
        case Step::Item:
            if (name == "title")
                return Step::Title;
            return name == "link" ? Step::Link : Step::Other;
        default:
            return Step::Other;
        }
    }

    std::vector<Step> open_;
    std::optional<std::string> title_;
    std::optional<std::string> link_;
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
        parse.fields_.startElement(name);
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

} // namespace

FeedParseResult parseLatestArticle(const QByteArray &body)
{
    // All or nothing: one byte sequence that is not UTF-8 (an overlong form,
    // a surrogate, a sequence cut short) and there is no text to parse.
    if (!QByteArrayView(body).isValidUtf8())
        return FeedParseFailed {};

    // Naming UTF-8 here makes the parser read the bytes as UTF-8 whatever
    // encoding the XML declaration names (the feed reader's tests pin this for
    // several declarations).
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser)
        return FeedParseFailed {};
    FeedParse parse(parser.get(), body.size() + kExpansionAllowance);

    for (qsizetype pos = 0;;) {
        const qsizetype size = std::min(kSliceBytes, body.size() - pos);
        const bool last = pos + size == body.size();
        if (XML_Parse(parser.get(), body.constData() + pos, static_cast<int>(size), last) != XML_STATUS_OK
            || parse.refused())
            return FeedParseFailed {};
        pos += size;
        if (last)
            break;
    }
    if (!parse.fields().complete())
        return FeedParseFailed {};
    return parse.fields().article();
}
