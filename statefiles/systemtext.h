#pragma once

// Texts that come from the operating system in the locale's character set:
// unmarked files and error descriptions.

#include <QByteArrayView>
#include <QString>

// Decodes bytes in the character set of the current C locale (the one the
// program's setlocale chose). Bytes the character set has no character for
// become U+FFFD, as a code-page conversion does; the rest of the text stays.
QString decodeLocaleBytes(QByteArrayView bytes);

// The system's description of an errno value.
QString systemErrorText(int errorNumber);
