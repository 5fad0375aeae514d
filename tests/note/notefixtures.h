#pragma once

// config.xml as the main window writes it, with any of the three attributes
// the note reads left out (a null text) or set to an unusual value.

#include <QByteArray>
#include <QString>

inline QByteArray noteConfig(const QString &closeInterval, const QString &autoClose, const QString &autoVisit)
{
    QString attributes;
    const auto add = [&attributes](const char *name, const QString &value) {
        if (!value.isNull())
            attributes += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), value);
    };
    add("auto_close", autoClose);
    add("close_interval", closeInterval);
    add("auto_visit", autoVisit);
    attributes += QStringLiteral(" request_interval=\"1\" language=\"0\"");
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config") + attributes
        + QStringLiteral(">\r\n<filter>\r\n</filter>\r\n</config>"))
        .toUtf8();
}
