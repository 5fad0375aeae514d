// Shift_JIS decoded through the system's code page 932, six characters
// mapped as browsers map them.

#include "feeds/shiftjis.h"

#include "platform/core.h"

#include <QString>

#include <array>

namespace {

// The system converter's name for the code page it starts from.
constexpr char kCodePage932[] = "CP932";

struct Remapped {
    unsigned char trail; // after the lead byte 0x81
    char32_t character;
};

// Where code page 932 gives a fullwidth form or another sign, the standard's
// index keeps the character of JIS X 0208: in text written on Japanese
// systems other than Windows these are the characters meant, and a browser
// shows them so.
constexpr std::array<Remapped, 6> kRemapped { {
    { 0x60, U'\u301C' }, // WAVE DASH (cp932: FULLWIDTH TILDE)
    { 0x61, U'\u2016' }, // DOUBLE VERTICAL LINE (cp932: PARALLEL TO)
    { 0x7C, U'\u2212' }, // MINUS SIGN (cp932: FULLWIDTH HYPHEN-MINUS)
    { 0x91, U'\u00A2' }, // CENT SIGN (cp932: FULLWIDTH CENT SIGN)
    { 0x92, U'\u00A3' }, // POUND SIGN (cp932: FULLWIDTH POUND SIGN)
    { 0xCA, U'\u00AC' }, // NOT SIGN (cp932: FULLWIDTH NOT SIGN)
} };

bool isLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

const Remapped *remappedAfter81(unsigned char trail)
{
    for (const Remapped &remapped : kRemapped) {
        if (remapped.trail == trail)
            return &remapped;
    }
    return nullptr;
}

} // namespace

std::optional<QByteArray> shiftJisToUtf8(QByteArrayView bytes)
{
    // The text is converted a run at a time between the six pairs, which
    // are written here; a run ends only after a whole character, so the
    // converter sees the same characters it would see in one piece.
    QByteArray utf8;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end == runStart)
            return true;
        const std::optional<QByteArray> run
            = platform::convertCharsetToUtf8(bytes.sliced(runStart, end - runStart), kCodePage932);
        if (!run)
            return false;
        utf8 += *run;
        return true;
    };
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (!isLeadByte(byte) || at + 1 == bytes.size()) {
            ++at;
            continue;
        }
        const Remapped *remapped
            = byte == 0x81 ? remappedAfter81(static_cast<unsigned char>(bytes[at + 1])) : nullptr;
        if (remapped) {
            if (!flush(at))
                return std::nullopt;
            utf8 += QString::fromUcs4(&remapped->character, 1).toUtf8();
            runStart = at + 2;
        }
        at += 2;
    }
    if (!flush(bytes.size()))
        return std::nullopt;
    return utf8;
}
