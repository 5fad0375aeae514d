#pragma once

// Shift_JIS as browsers decode it.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The bytes decoded by the Shift_JIS decoder of the WHATWG Encoding
// Standard, as UTF-8: Microsoft's code page 932 (windows-31j), whose
// extensions it shares, except for six characters of the first row, which
// it maps as JIS X 0208 does (81 60 is U+301C WAVE DASH, not U+FF5E
// FULLWIDTH TILDE). nullopt when the bytes are not Shift_JIS.
std::optional<QByteArray> shiftJisToUtf8(QByteArrayView bytes);
