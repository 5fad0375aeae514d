#pragma once

// What the note's working folder holds in the tests: config.xml as the main
// window writes it, and a sound.wav; and the note's own log.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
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

// The note's own account of what it does (its corvane.notes lines, the
// debug ones too), written to a file. Where a test says that a note did not
// show, close or speak, the line that the note held or showed is what proves
// that the moment came and passed; the screen alone cannot tell it from a
// note that has not got that far yet.
class NoteLog {
public:
    QString path() const { return m_folder.filePath(QStringLiteral("note.log")); }

    // What the note is given so that it writes here: its standard error
    // goes to path(), these turn its debug lines on.
    static QProcessEnvironment environment()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("corvane.notes.debug=true"));
        return environment;
    }

    // How many times the line stands in the log so far.
    int count(const QByteArray &line) const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(line)) : 0;
    }

    QByteArray text() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
};
