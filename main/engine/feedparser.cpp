#include "feedparser.h"

#include "feedentitybudget.h"
#include "textrules.h"

#include <QByteArrayView>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>
#include <vector>

// The feed is read as a stream: the parser keeps the first matches and goes on
// to the end only to make sure the document is well-formed. No tree is built
// and the body is handed to the XML reader a slice at a time, so a large feed
// is never held a second time as text.

namespace {

constexpr qsizetype kSliceBytes = 64 * 1024;

// A single internal entity may expand to at most this many characters, and
// all expansions together to at most the length of the document plus
// kExpansionAllowance characters: linear in what was downloaded. Between them
// they stop "billion laughs" and quadratic blow-up documents after a few
// megabytes of work. External entities are never fetched.
constexpr int kEntityExpansionLimit = 4096;
constexpr qsizetype kExpansionAllowance = 1024 * 1024;

// Follows the element path below the document element and collects the text
// content of the first channel/item/title and the first channel/item/link.
class FirstItemFields {
public:
    qsizetype depth() const { return static_cast<qsizetype>(open_.size()); }
    bool complete() const { return title_ && link_; }
    LatestArticle article() const { return {*title_, *link_}; }

    void startElement(const QXmlStreamReader &reader)
    {
        const Step step = childStep(reader);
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
            (capturing_ == Step::Title ? title_ : link_) = trimBlanks(captured_);
            capturing_ = Step::Other;
        }
        open_.pop_back();
    }

    // Text and CDATA of the element and of all its descendants.
    void characters(QStringView text)
    {
        if (capturing_ != Step::Other)
            captured_ += text;
    }

private:
    enum class Step : quint8 { Document, Channel, Item, Title, Link, Other };

    Step childStep(const QXmlStreamReader &reader) const
    {
        if (open_.empty())
            return Step::Document; // its name is not tested
        // Only elements in no namespace count: neither a default namespace
        // nor a prefix ("dc:title", "atom:link") makes a match.
        if (!reader.namespaceUri().isEmpty())
            return Step::Other;
        const QStringView name = reader.name();
        switch (open_.back()) {
        case Step::Document:
            return name == u"channel" ? Step::Channel : Step::Other;
        case Step::Channel:
            return name == u"item" ? Step::Item : Step::Other;
        case Step::Item:
            if (name == u"title")
                return Step::Title;
            return name == u"link" ? Step::Link : Step::Other;
        default:
            return Step::Other;
        }
    }

    std::vector<Step> open_;
    std::optional<QString> title_;
    std::optional<QString> link_;
    Step capturing_ = Step::Other;
    qsizetype captureDepth_ = 0;
    QString captured_;
};

// The body in slices for the reader, each first checked against the entity
// budget.
class BodySlices {
public:
    BodySlices(const QByteArray &body, FeedEntityBudget &budget) : body_(body), budget_(budget) {}

    bool atEnd() const { return pos_ == body_.size(); }

    bool feedNext(QXmlStreamReader &reader) { return feed(reader, kSliceBytes); }
    bool feedRest(QXmlStreamReader &reader) { return feed(reader, body_.size() - pos_); }

private:
    bool feed(QXmlStreamReader &reader, qsizetype maxBytes)
    {
        const qsizetype size = std::min(maxBytes, body_.size() - pos_);
        const QByteArray slice = body_.sliced(pos_, size);
        pos_ += size;
        if (!budget_.admit(slice))
            return false;
        reader.addData(slice);
        return true;
    }

    const QByteArray &body_;
    FeedEntityBudget &budget_;
    qsizetype pos_ = 0;
};

qsizetype attributesLength(const QXmlStreamAttributes &attributes)
{
    qsizetype length = 0;
    for (const QXmlStreamAttribute &attribute : attributes)
        length += attribute.value().size();
    return length;
}

} // namespace

FeedParseResult parseLatestArticle(const QByteArray &body)
{
    // All or nothing: one byte sequence that is not UTF-8 (an overlong form,
    // a surrogate, a sequence cut short) and there is no text to parse.
    if (!QByteArrayView(body).isValidUtf8())
        return FeedParseFailed{};

    QXmlStreamReader reader;
    reader.setNamespaceProcessing(true);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    // Text handed in first locks the reader to UTF-8: the byte slices that
    // follow are decoded as UTF-8 whatever encoding the XML declaration names
    // (the feed reader's tests pin this for several declarations).
    reader.addData(QString());

    const qsizetype textBudget = body.size() + kExpansionAllowance;
    FeedEntityBudget budget(textBudget, kEntityExpansionLimit);
    BodySlices slices(body, budget);
    FirstItemFields fields;
    // Once a document type declaration is in, everything the reader reports,
    // attributes included, counts against the same bound: that also covers
    // the default attribute values it may add to every element. Without one,
    // references can only shrink the text.
    bool hasDocumentType = false;
    qsizetype textSeen = 0;

    for (;;) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Invalid:
            if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || slices.atEnd())
                return FeedParseFailed{};
            if (!slices.feedNext(reader))
                return FeedParseFailed{};
            break;
        case QXmlStreamReader::DTD:
            hasDocumentType = true;
            budget.declare(reader.entityDeclarations());
            if (budget.exhausted())
                return FeedParseFailed{};
            break;
        case QXmlStreamReader::StartElement:
            if (!budget.declared())
                budget.declare({});
            fields.startElement(reader);
            if (hasDocumentType)
                textSeen += attributesLength(reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            fields.endElement();
            // Once the document element is closed the reader would call the
            // document complete wherever its input runs out; it must see the
            // whole rest to tell whether only comments, processing
            // instructions and white space follow.
            if (fields.depth() == 0 && !slices.feedRest(reader))
                return FeedParseFailed{};
            break;
        case QXmlStreamReader::Characters:
            if (hasDocumentType)
                textSeen += reader.text().size();
            fields.characters(reader.text());
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not resolve: declared in a document
            // type definition outside the feed, which is never fetched, or
            // not at all. The text it stands for cannot be known.
            return FeedParseFailed{};
        case QXmlStreamReader::EndDocument:
            if (!slices.atEnd() || !fields.complete())
                return FeedParseFailed{};
            return fields.article();
        default:
            break;
        }
        if (textSeen > textBudget)
            return FeedParseFailed{};
    }
}
