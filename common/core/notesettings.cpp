#include "notesettings.h"

#include "textrules.h"
#include "xmldocument.h"

QString missingAttributeMessage(const QString &name)
{
    return QStringLiteral("The attribute \"%1\" is missing from config.xml").arg(name);
}

NoteSettings readNoteSettings(const QString &configPath)
{
    const QDomElement root = loadXmlFile(configPath).documentElement();
    const QString closeIntervalName = QStringLiteral("close_interval");
    if (!root.hasAttribute(closeIntervalName))
        throw XmlReadError(missingAttributeMessage(closeIntervalName));
    const QString closeIntervalText = root.attribute(closeIntervalName);
    const std::optional<qint32> seconds = parseWholeNumber(closeIntervalText);
    if (!seconds)
        throw XmlReadError(notAWholeNumberMessage(closeIntervalText));

    NoteSettings settings;
    // Wraps like the 32-bit arithmetic the countdown has always used; the
    // window only ever writes 1 … 10000 seconds.
    settings.closeIntervalMs = static_cast<qint32>(static_cast<quint32>(*seconds) * 1000u);
    settings.autoClose = attributeIsOn(root, QStringLiteral("auto_close"));
    settings.autoVisit = attributeIsOn(root, QStringLiteral("auto_visit"));
    return settings;
}
