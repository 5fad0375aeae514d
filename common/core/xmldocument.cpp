#include "xmldocument.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The documents read here are a handful of levels deep. Refusing deep nesting
// up front keeps a hostile answer from exhausting the stack of the recursive
// tree code.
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

template <typename Input>
XmlReadError readError(const Input &input, const QString &reason, qint64 line)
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

// Builds the document from the stream reader's tokens instead of
// QDomDocument::setContent: that one drops every text that is white space in
// Unicode's sense, and Qt 6.4 has no option to keep them. Here only text made
// of XML's white space is dropped, and the parts of one text (a character
// reference splits it into several tokens) are joined into one node.
//
// Two things are refused on the way. Entities outright: neither config.xml
// nor a service answer needs one, and the reader bounds each entity only on
// its own, so a few hundred kilobytes of references to one entity would
// expand to gigabytes. And deep nesting, which would exhaust the stack of the
// recursive tree code.
template <typename Input>
QDomDocument buildDocument(const Input &input)
{
    QXmlStreamReader reader(input);
    // Names are taken as written, prefixes and all; an undeclared prefix is
    // no error.
    reader.setNamespaceProcessing(false);
    QDomDocument document;
    // Null while outside the root element: the document then takes the node.
    // (The document's own data comes into being only with its first node, so
    // it cannot be held as a parent from the start.)
    QDomNode element;
    const auto append = [&](const QDomNode &node) {
        return element.isNull() ? document.appendChild(node) : element.appendChild(node);
    };
    int depth = 0;
    QString pendingText;
    const auto flushText = [&] {
        if (!pendingText.isEmpty() && !isXmlWhiteSpaceOnly(pendingText) && !element.isNull())
            element.appendChild(document.createTextNode(pendingText));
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
                throw readError(input, QStringLiteral("Entity declarations are not allowed."), reader.lineNumber());
            break;
        case QXmlStreamReader::StartElement: {
            if (++depth > maxNestingDepth)
                throw readError(input, QStringLiteral("Elements are nested too deeply."), reader.lineNumber());
            QDomElement started = document.createElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                started.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            element = append(started);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            element = element.parentNode();
            if (!element.isNull() && !element.isElement())
                element = QDomNode();
            break;
        case QXmlStreamReader::Characters: // CDATA, kept whatever it holds
            append(document.createCDATASection(reader.text().toString()));
            break;
        case QXmlStreamReader::Comment:
            append(document.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(document.createProcessingInstruction(
                reader.processingInstructionTarget().toString(), reader.processingInstructionData().toString()));
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw readError(input, reader.errorString(), reader.lineNumber());
    return document;
}

} // namespace

QDomDocument parseXmlDocument(const QString &text)
{
    return buildDocument(text);
}

QDomDocument parseXmlDocument(const QByteArray &bytes)
{
    return buildDocument(bytes);
}

QDomDocument loadXmlFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlReadError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    return parseXmlDocument(file.readAll());
}

std::optional<QString> singleTextOf(const QDomNode &node)
{
    if (!node.isElement())
        return node.nodeValue();
    const QDomNodeList children = node.childNodes();
    if (children.isEmpty())
        return QString();
    if (children.size() == 1) {
        const QDomNode only = children.at(0);
        if (only.isText() || only.isCDATASection()) // a CDATA section is also a text node in QtXml
            return only.nodeValue();
    }
    return std::nullopt;
}

bool attributeIsOn(const QDomElement &element, const QString &name)
{
    return !element.hasAttribute(name) || element.attribute(name) != QStringLiteral("0");
}
