#pragma once

// Two text rules used all over both programs: trimming, and the conversion of
// a text to a signed 32-bit whole number.

#include <QString>
#include <QStringView>

#include <optional>

// Removes every character from U+0000 to U+0020 at both ends, nothing else
// (U+00A0 and U+3000 stay).
QString trimBlanks(QStringView text);

// Leading blanks, an optional sign, then decimal digits or a hexadecimal number
// after "$", "x", "X", "0x" or "0X"; nothing may follow the digits; the value
// must fit a signed 32-bit integer. Anything else gives nullopt.
std::optional<qint32> parseWholeNumber(QStringView text);

// The message for a text that parseWholeNumber refuses:
// "'abc' is not a valid integer value".
QString notAWholeNumberMessage(const QString &text);
