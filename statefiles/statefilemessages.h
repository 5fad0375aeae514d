#pragma once

// The failure texts of the state files, word for word as the programs show
// them. The two with placeholders take the full path and the system's text.

#include <QString>

namespace StateFileMessages {

inline const QString pathTooLong = QStringLiteral("The specified path is too long");
inline const QString pathFormatNotSupported = QStringLiteral("The path format is not supported");
inline const QString invalidPathCharacters = QStringLiteral("Invalid characters in path");
inline const QString pathNotFound = QStringLiteral("The specified path was not found");
inline const QString fileNotFound = QStringLiteral("The specified file was not found");
inline const QString cannotOpenFile = QStringLiteral("Cannot open file \"%1\". %2");
inline const QString cannotCreateFile = QStringLiteral("Cannot create file \"%1\". %2");

} // namespace StateFileMessages
