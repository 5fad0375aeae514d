#pragma once

// The small text files both programs keep their state in: the account file,
// the cursor file, one link file per blog under url\ and one block marker per
// blocked blog under exclude\. Every access goes through these functions.

#include "common/base/programerror.h"

#include <QByteArray>
#include <QString>

class StateFileError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

// Paths are relative to the current working directory and are formed with a
// backslash between folder and file name ("url\57.txt"); the backslash is the
// folder separator on every platform.
QString ReadStateText(const QString &path);
void WriteStateText(const QString &path, const QString &text);
bool StateFileExists(const QString &path);

// "url\" + id + ".txt" and "exclude\" + id + ".txt". The id comes from the
// service or from the command line, so one holding a folder separator is
// refused with StateFileError("Invalid characters in path") rather than being
// allowed to name a file outside its folder.
QString linkFilePath(const QString &id);
QString blockMarkerPath(const QString &id);

// The fixed names of the account and cursor files.
inline const QString accountFilePath = QStringLiteral("user.txt");
inline const QString cursorFilePath = QStringLiteral("position.txt");

// Decoding of a file's bytes: by byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE),
// otherwise in the locale's character set. Exposed for the fuzz target and the
// tests; ReadStateText uses it.
QString decodeStateBytes(const QByteArray &bytes);
