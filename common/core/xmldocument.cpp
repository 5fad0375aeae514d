#include "xmldocument.h"

#include <QFile>
#include <QXmlStreamReader>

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

// Well-formedness errors are left to the real parse, with its own wording;
// this pass only refuses what that parse would survive badly. Entities are
// refused outright: neither config.xml nor a service answer needs one, and the
// readers only bound each entity on its own, so a few hundred kilobytes of
// references to one entity would expand to gigabytes before any check.
template <typename Input>
void refuseHostileStructure(const Input &input)
{
    QXmlStreamReader reader(input);
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD && reader.text().contains(QLatin1String("<!ENTITY")))
            throw readError(input, QStringLiteral("Entity declarations are not allowed."), reader.lineNumber());
        if (token == QXmlStreamReader::StartElement && ++depth > maxNestingDepth)
            throw readError(input, QStringLiteral("Elements are nested too deeply."), reader.lineNumber());
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

template <typename Input>
QDomDocument parseWithMessage(const Input &input)
{
    refuseHostileStructure(input);
    QDomDocument document;
    QString reason;
    int line = 0;
    int column = 0;
    if (!document.setContent(input, &reason, &line, &column))
        throw readError(input, reason, line);
    return document;
}

} // namespace

QDomDocument parseXmlDocument(const QString &text)
{
    return parseWithMessage(text);
}

QDomDocument parseXmlDocument(const QByteArray &bytes)
{
    return parseWithMessage(bytes);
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
