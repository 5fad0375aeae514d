#pragma once

// What the note's working folder holds in the tests: config.xml as the main
// window writes it, and a sound.wav.

#include <QByteArray>
#include <QString>
#include <QtEndian>

// config.xml with any of the three attributes the note reads left out (a null
// text) or set to an unusual value.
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

template <typename T> inline void appendLittleEndian(QByteArray &bytes, T value)
{
    const T little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char *>(&little), sizeof little);
}

// A quarter second of silence: 8 kHz, 16-bit mono PCM.
inline QByteArray silentWav()
{
    const quint32 dataSize = 2000 * 2;
    QByteArray wav("RIFF");
    appendLittleEndian<quint32>(wav, 36 + dataSize);
    wav.append("WAVEfmt ");
    appendLittleEndian<quint32>(wav, 16);
    appendLittleEndian<quint16>(wav, 1); // PCM
    appendLittleEndian<quint16>(wav, 1); // mono
    appendLittleEndian<quint32>(wav, 8000);
    appendLittleEndian<quint32>(wav, 8000 * 2);
    appendLittleEndian<quint16>(wav, 2);
    appendLittleEndian<quint16>(wav, 16);
    wav.append("data");
    appendLittleEndian<quint32>(wav, dataSize);
    wav.append(QByteArray(dataSize, '\0'));
    return wav;
}
