#pragma once

// Texts in a character set other than UTF-8: unmarked files that users make,
// in the machine's code page, and error descriptions from the C library.

#include <QByteArrayView>
#include <QString>

// The machine's code page: the character set of the locale that the user's
// environment names (LC_ALL, else LC_CTYPE, else LANG), as the process found
// it at start. Not the current C locale: Qt from 6.5 on switches LC_CTYPE to
// UTF-8 at start-up, whatever the user's files are written in. C and POSIX
// give UTF-8, which agrees with their ASCII on every ASCII byte.
QByteArray ansiCodePageName();

// Decodes bytes in the machine's code page. Bytes the code page has no
// character for become U+FFFD, as a code-page conversion does; the rest of
// the text stays.
QString decodeAnsiCodePageBytes(QByteArrayView bytes);

// Decodes bytes in the character set of the current C locale, the one the C
// library writes its own texts in.
QString decodeLocaleBytes(QByteArrayView bytes);

// The system's description of an errno value.
QString systemErrorText(int errorNumber);
