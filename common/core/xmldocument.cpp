#include "common/core/xmldocument.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace {

// The documents read here are a handful of levels deep; a hostile answer
// nested a hundred thousand levels is refused before it costs anything.
constexpr int maxNestingDepth = 256;

QString startOfLine(const QString &text, qint64 lineNumber)
{
    constexpr qsizetype shownCharacters = 80;
    const auto lines = QStringView(text).split(u'\n');
    if (lineNumber < 1 || lineNumber > lines.size())
        return {};
    QString line = lines.at(lineNumber - 1).toString();
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line.left(shownCharacters);
}

// The text a message quotes its line from. Bytes are shown as UTF-8 (the
// reader itself picks the encoding from the mark or the declaration); the
// conversion is made only when there is a message to write.
const QString &textOf(const QString &text)
{
    return text;
}

QString textOf(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

template <typename Input> XmlReadError readError(const Input &input, const QString &reason, qint64 line)
{
    return XmlReadError(
        QStringLiteral("%1\nLine: %2\n%3").arg(reason).arg(line).arg(startOfLine(textOf(input), line)));
}

// XML's own white space: the only characters that make a text ignorable.
// Unicode's other spaces (U+00A0, U+3000, ...) are text like any other.
bool isXmlWhiteSpaceOnly(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
        [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; });
}

} // namespace

// The nodes of one document in the order they begin, linked by index.
struct XmlTree {
    struct Node {
        XmlNode::Kind kind;
        QString name;
        QString value;
        QList<std::pair<QString, QString>> attributes;
        int firstChild = -1;
        int lastChild = -1;
        int nextSibling = -1;
    };
    std::vector<Node> nodes;
    int documentElement = -1;

    // Appends a node under `parent` (-1: the document itself).
    int append(int parent, Node node)
    {
        const int index = static_cast<int>(nodes.size());
        nodes.push_back(std::move(node));
        if (parent >= 0) {
            Node &above = nodes[parent];
            if (above.lastChild >= 0)
                nodes[above.lastChild].nextSibling = index;
            else
                above.firstChild = index;
            above.lastChild = index;
        } else if (nodes[index].kind == XmlNode::Kind::Element && documentElement < 0) {
            documentElement = index;
        }
        return index;
    }
};

namespace {

// Builds the tree from the stream reader's tokens. Only text made of XML's
// white space is dropped (Unicode's other spaces are text like any other),
// and the parts of one text (a character reference splits it into several
// tokens) are joined into one node.
//
// Two things are refused on the way. Entities outright: neither config.xml
// nor a service answer needs one, and the reader bounds each entity only on
// its own, so a few hundred kilobytes of references to one entity would
// expand to gigabytes. And deep nesting, which no document of ours has.
template <typename Input> XmlDocument buildDocument(const Input &input)
{
    QXmlStreamReader reader(input);
    // Names are taken as written, prefixes and all; an undeclared prefix is
    // no error.
    reader.setNamespaceProcessing(false);
    auto tree = std::make_shared<XmlTree>();
    // The open elements; empty while outside the root element, where the
    // document itself takes the nodes.
    std::vector<int> open;
    const auto append = [&](XmlNode::Kind kind, QString name, QString value) {
        return tree->append(open.empty() ? -1 : open.back(), { kind, std::move(name), std::move(value), {} });
    };
    QString pendingText;
    const auto flushText = [&] {
        if (!pendingText.isEmpty() && !isXmlWhiteSpaceOnly(pendingText) && !open.empty())
            append(XmlNode::Kind::Text, QStringLiteral("#text"), pendingText);
        pendingText.clear();
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Characters && !reader.isCDATA()) {
            pendingText += reader.text();
            continue;
        }
        flushText();
        switch (token) {
        case QXmlStreamReader::DTD:
            if (reader.text().contains(QLatin1String("<!ENTITY")))
                throw readError(
                    input, QStringLiteral("Entity declarations are not allowed."), reader.lineNumber());
            break;
        case QXmlStreamReader::StartElement: {
            if (static_cast<int>(open.size()) >= maxNestingDepth)
                throw readError(
                    input, QStringLiteral("Elements are nested too deeply."), reader.lineNumber());
            const int started = append(XmlNode::Kind::Element, reader.qualifiedName().toString(), {});
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                tree->nodes[started].attributes.append(
                    { attribute.qualifiedName().toString(), attribute.value().toString() });
            open.push_back(started);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters: // CDATA, kept whatever it holds
            append(XmlNode::Kind::CData, QStringLiteral("#cdata-section"), reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            append(XmlNode::Kind::Comment, QStringLiteral("#comment"), reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(XmlNode::Kind::ProcessingInstruction, reader.processingInstructionTarget().toString(),
                reader.processingInstructionData().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw readError(input, reader.errorString(), reader.lineNumber());
    return XmlDocument(std::move(tree));
}

} // namespace

XmlDocument parseXmlDocument(const QString &text)
{
    return buildDocument(text);
}

XmlDocument parseXmlDocument(const QByteArray &bytes)
{
    return buildDocument(bytes);
}

XmlDocument loadXmlFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlReadError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    return parseXmlDocument(file.readAll());
}

XmlNode XmlDocument::documentElement() const
{
    return m_tree->documentElement < 0 ? XmlNode() : XmlNode(m_tree, m_tree->documentElement);
}

XmlNode XmlNode::at(int index) const
{
    return index < 0 ? XmlNode() : XmlNode(m_tree, index);
}

bool XmlNode::isElement() const
{
    return m_tree && kind() == Kind::Element;
}

XmlNode::Kind XmlNode::kind() const
{
    return m_tree->nodes[m_index].kind;
}

QString XmlNode::nodeName() const
{
    return m_tree ? m_tree->nodes[m_index].name : QString();
}

QString XmlNode::nodeValue() const
{
    return m_tree ? m_tree->nodes[m_index].value : QString();
}

XmlNode XmlNode::firstChild() const
{
    return m_tree ? at(m_tree->nodes[m_index].firstChild) : XmlNode();
}

XmlNode XmlNode::nextSibling() const
{
    return m_tree ? at(m_tree->nodes[m_index].nextSibling) : XmlNode();
}

XmlNode XmlNode::firstChildElement(const QString &name) const
{
    for (XmlNode child = firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() && child.nodeName() == name)
            return child;
    }
    return {};
}

bool XmlNode::hasAttribute(const QString &name) const
{
    if (!m_tree)
        return false;
    const auto &attributes = m_tree->nodes[m_index].attributes;
    return std::any_of(
        attributes.begin(), attributes.end(), [&](const auto &attribute) { return attribute.first == name; });
}

QString XmlNode::attribute(const QString &name) const
{
    if (!m_tree)
        return {};
    for (const auto &[attributeName, value] : m_tree->nodes[m_index].attributes) {
        if (attributeName == name)
            return value;
    }
    return {};
}

std::optional<QString> singleTextOf(const XmlNode &node)
{
    if (!node.isElement())
        return node.nodeValue();
    const XmlNode only = node.firstChild();
    if (only.isNull())
        return QString();
    if (only.nextSibling().isNull()
        && (only.kind() == XmlNode::Kind::Text || only.kind() == XmlNode::Kind::CData))
        return only.nodeValue();
    return std::nullopt;
}

bool attributeIsOn(const XmlNode &element, const QString &name)
{
    return !element.hasAttribute(name) || element.attribute(name) != QStringLiteral("0");
}
