#include "main/engine/configfile.h"

#include "common/base/textrules.h"
#include "common/core/configxmlnames.h"
#include "common/core/notesettings.h"
#include "common/core/xmldocument.h"
#include "platform/core.h"

#include <QFile>

#include <algorithm>

namespace {

QString noFilterListMessage()
{
    return QStringLiteral("The root element of config.xml has no child node");
}

QString notASingleTextMessage(const QString &nodeName)
{
    return QStringLiteral("The element \"%1\" holds more than a single text").arg(nodeName);
}

QString requiredAttribute(const XmlNode &root, const QString &name)
{
    if (!root.hasAttribute(name))
        throw XmlReadError(missingAttributeMessage(name));
    return root.attribute(name);
}

// The window writes -1 … 2 in decimal. Other texts are read by the program's
// one number rule, so blanks before the number, a sign and a hexadecimal
// number ("$2", "0x2") are taken as well; anything else is a failure.
int languageIndexFrom(const QString &text)
{
    const std::optional<qint32> number = parseWholeNumber(text);
    if (!number)
        throw XmlReadError(notAWholeNumberMessage(text));
    return std::clamp<qint32>(*number, -1, 2);
}

// Fills `load` step by step; whatever a step read stays there when a later
// step throws.
void readConfigInto(ConfigLoad &load, const QString &path)
{
    const XmlDocument document = loadXmlFile(path);
    const XmlNode root = document.documentElement();
    load.autoClose = attributeIsOn(root, ConfigXml::autoClose);
    load.autoVisit = attributeIsOn(root, ConfigXml::autoVisit);
    load.closeIntervalText = requiredAttribute(root, ConfigXml::closeInterval);
    load.requestIntervalText = requiredAttribute(root, ConfigXml::requestInterval);
    load.languageIndex = languageIndexFrom(requiredAttribute(root, ConfigXml::language));

    // The first child is the filter list whatever its name; a comment there
    // is a node without children and so an empty list.
    const XmlNode filterList = root.firstChild();
    if (filterList.isNull())
        throw XmlReadError(noFilterListMessage());
    for (XmlNode child = filterList.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const std::optional<QString> line = singleTextOf(child);
        if (!line)
            throw XmlReadError(notASingleTextMessage(child.nodeName()));
        load.filterLines.append(*line);
    }
}

QString flagText(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

ConfigLoad loadConfig(const QString &path)
{
    ConfigLoad load;
    try {
        readConfigInto(load, path);
    } catch (const XmlReadError &error) {
        load.errorMessage = error.message();
    }
    return load;
}

QString composeConfigText(const ConfigValues &values)
{
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const auto attribute = [](const QString &name, const QString &value) {
        return QStringLiteral(" %1=\"%2\"").arg(name, value);
    };
    lines << QStringLiteral("<config") + attribute(ConfigXml::autoClose, flagText(values.autoClose))
            + attribute(ConfigXml::closeInterval, values.closeIntervalText)
            + attribute(ConfigXml::autoVisit, flagText(values.autoVisit))
            + attribute(ConfigXml::requestInterval, values.requestIntervalText)
            + attribute(ConfigXml::language, QString::number(values.languageIndex)) + QStringLiteral(">");
    lines << QStringLiteral("<filter>");
    for (const QString &line : values.filterLines) {
        const QString word = trimBlanks(line);
        if (!word.isEmpty())
            lines << QStringLiteral("<item><![CDATA[") + word + QStringLiteral("]]></item>");
    }
    lines << QStringLiteral("</filter>");
    lines << QStringLiteral("</config>");
    return lines.join(QStringLiteral("\r\n"));
}

void saveConfig(const QString &path, const ConfigValues &values)
{
    const QString text = composeConfigText(values);
    // Nothing is escaped, so a filter word with "]]>" or a quote in an
    // interval text breaks the document; such a text must never replace a
    // file that the note program can still read.
    try {
        parseXmlDocument(text);
    } catch (const XmlReadError &error) {
        throw ConfigSaveError(error.message());
    }

    // Where the folder allows no new file beside config.xml but config.xml
    // itself may be written, it is written in place.
    if (const std::optional<QString> reason = platform::saveWholeFile(
            QFile::encodeName(path), text.toUtf8(), { .inPlaceWhereFolderRefuses = true }))
        throw ConfigSaveError(QStringLiteral("Cannot save \"%1\": %2").arg(path, *reason));
}
