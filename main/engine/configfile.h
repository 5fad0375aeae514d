#pragma once

// config.xml, the settings file of the main window: read once when the window
// is created, written whole by its Save button. Widget-free, so that the window
// only moves values between these structures and its controls.

#include "common/base/programerror.h"

#include <QString>
#include <QStringList>

#include <optional>

// The settings as the window holds them; the texts of the two interval boxes
// are taken as they stand, whether or not they are numbers.
struct ConfigValues {
    bool autoClose = false;
    QString closeIntervalText = QStringLiteral("1");
    bool autoVisit = false;
    QString requestIntervalText = QStringLiteral("1");
    int languageIndex = 0; // -1 when nothing is selected
    QStringList filterLines; // the box's lines, untrimmed
};

// What a load read before it ended. The file is read step by step in the order
// of these fields; a failing step ends the load, leaves the later fields unset
// and sets errorMessage, so the window keeps what the earlier steps gave.
struct ConfigLoad {
    std::optional<bool> autoClose;
    std::optional<bool> autoVisit;
    std::optional<QString> closeIntervalText;
    std::optional<QString> requestIntervalText;
    std::optional<int> languageIndex; // already limited to -1 … 2
    QStringList filterLines; // the lines read before any failure among them
    std::optional<QString> errorMessage;
};

ConfigLoad loadConfig(const QString &path);

// The file's text: declaration, the config element with its five attributes,
// one CDATA item per non-blank trimmed filter line; lines joined with CR LF.
// The values go in as they are, so a text may come out not well-formed.
QString composeConfigText(const ConfigValues &values);

class ConfigSaveError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

// Writes the composed text in UTF-8 without a byte-order mark, replacing the
// file in one step: it is written beside the old one and renamed over it, so a
// failure part way never leaves half a file. Throws ConfigSaveError with the
// XML reader's message when the text is not well-formed (the file is then left
// alone), and with the system's message when the file cannot be written.
void saveConfig(const QString &path, const ConfigValues &values);
