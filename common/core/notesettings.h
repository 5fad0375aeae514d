#pragma once

// The three settings of config.xml that the note program reads at each start.
// The main window writes them; both programs read the flags by one rule.

#include <QString>

#include <QtGlobal>

struct NoteSettings {
    qint32 closeIntervalMs = 0; // seconds × 1000 in wrapping 32-bit arithmetic
    bool autoClose = true;
    bool autoVisit = true;
};

// Throws XmlReadError when the file is missing, not well-formed, or its
// close_interval is absent or not a whole number.
NoteSettings readNoteSettings(const QString &configPath);

// The message for a required attribute of config.xml that is absent.
QString missingAttributeMessage(const QString &name);
