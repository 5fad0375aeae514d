#pragma once

// Shift_JIS as browsers decode it.

#include <QByteArray>
#include <QByteArrayView>

// The bytes decoded by the Shift_JIS decoder of the WHATWG Encoding
// Standard, as UTF-8. Its double-byte characters are Microsoft's code page
// 932 (windows-31j, with the NEC and IBM extensions), its user-defined area
// the private-use characters from U+E000; 0x80 is U+0080 and 0xA1 to 0xDF
// the halfwidth katakana. Never fails: a byte or pair with no character
// becomes U+FFFD and the text goes on, as a browser shows it, and an ASCII
// byte after a lead byte that makes no pair is read again on its own.
QByteArray shiftJisToUtf8(QByteArrayView bytes);
