#include "common/core/notesettings.h"

#include "common/base/textrules.h"
#include "common/core/configxmlnames.h"
#include "common/core/xmldocument.h"

QString missingAttributeMessage(const QString &name)
{
    return QStringLiteral("The attribute \"%1\" is missing from config.xml").arg(name);
}

NoteSettings readNoteSettings(const QString &configPath)
{
    const XmlNode root = loadXmlFile(configPath).documentElement();
    if (!root.hasAttribute(ConfigXml::closeInterval))
        throw XmlReadError(missingAttributeMessage(ConfigXml::closeInterval));
    const QString closeIntervalText = root.attribute(ConfigXml::closeInterval);
    const std::optional<qint32> seconds = parseWholeNumber(closeIntervalText);
    if (!seconds)
        throw XmlReadError(notAWholeNumberMessage(closeIntervalText));

    NoteSettings settings;
    // Wraps like the 32-bit arithmetic the countdown has always used; the
    // window only ever writes 1 … 10000 seconds.
    settings.closeIntervalMs = static_cast<qint32>(static_cast<quint32>(*seconds) * 1000u);
    settings.autoClose = attributeIsOn(root, ConfigXml::autoClose);
    settings.autoVisit = attributeIsOn(root, ConfigXml::autoVisit);
    return settings;
}
