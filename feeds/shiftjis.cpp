// Shift_JIS decoded byte by byte as browsers decode it, its double-byte
// characters looked up in a table read once from the system's code page 932.

#include "feeds/shiftjis.h"

#include "platform/core.h"

#include <vector>

namespace {

constexpr char32_t kReplacement = U'\uFFFD';

// A pair's place in the table: 188 trail bytes for each lead byte, the lead
// bytes 0x81 to 0x9F and then 0xE0 to 0xFC.
constexpr int kTrailsPerLead = 188;
constexpr int kPairCount = (0x9F - 0x81 + 1 + 0xFC - 0xE0 + 1) * kTrailsPerLead;

// The user-defined area (lead bytes 0xF0 to 0xF9), which every system maps
// to the private-use characters in order.
constexpr int kFirstUserDefined = 8836;
constexpr int kLastUserDefined = 10715;

bool isLeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isTrailByte(unsigned char byte)
{
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

int pairIndex(unsigned char lead, unsigned char trail)
{
    const int leadOffset = lead < 0xA0 ? 0x81 : 0xC1;
    const int trailOffset = trail < 0x7F ? 0x40 : 0x41;
    return (lead - leadOffset) * kTrailsPerLead + trail - trailOffset;
}

// Every pair's character, 0 for none. Code page 932's double-byte half is
// the table browsers use, first row included (81 60 is U+FF5E FULLWIDTH
// TILDE, as Windows writes it). Read through one converter, once per run:
// a feed full of such characters then costs one lookup each.
const std::vector<char32_t> &pairCharacters()
{
    static const std::vector<char32_t> table = [] {
        QByteArray pairs;
        pairs.reserve(2 * kPairCount);
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (isTrailByte(static_cast<unsigned char>(trail))) {
                    pairs += char(lead);
                    pairs += char(trail);
                }
            }
        }
        std::vector<char32_t> characters = platform::charactersOfPairs(pairs, QByteArrayLiteral("CP932"));
        characters.resize(kPairCount, 0);
        return characters;
    }();
    return table;
}

void appendUtf8(QByteArray &utf8, char32_t character)
{
    if (character < 0x80) {
        utf8 += char(character);
    } else if (character < 0x800) {
        utf8 += char(0xC0 | character >> 6);
        utf8 += char(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        utf8 += char(0xE0 | character >> 12);
        utf8 += char(0x80 | (character >> 6 & 0x3F));
        utf8 += char(0x80 | (character & 0x3F));
    } else {
        utf8 += char(0xF0 | character >> 18);
        utf8 += char(0x80 | (character >> 12 & 0x3F));
        utf8 += char(0x80 | (character >> 6 & 0x3F));
        utf8 += char(0x80 | (character & 0x3F));
    }
}

} // namespace

QByteArray shiftJisToUtf8(QByteArrayView bytes)
{
    const std::vector<char32_t> &pairs = pairCharacters();
    QByteArray utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    for (qsizetype at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte <= 0x80) {
            appendUtf8(utf8, byte);
            ++at;
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            appendUtf8(utf8, char32_t(0xFF61 + byte - 0xA1));
            ++at;
        } else if (!isLeadByte(byte) || at + 1 == bytes.size()) {
            appendUtf8(utf8, kReplacement);
            ++at;
        } else {
            const auto trail = static_cast<unsigned char>(bytes[at + 1]);
            char32_t character = 0;
            if (isTrailByte(trail)) {
                const int index = pairIndex(byte, trail);
                character = index >= kFirstUserDefined && index <= kLastUserDefined
                    ? U'\uE000' + char32_t(index - kFirstUserDefined)
                    : pairs[size_t(index)];
            }
            if (character != 0) {
                appendUtf8(utf8, character);
                at += 2;
                continue;
            }
            appendUtf8(utf8, kReplacement);
            // A broken pair never takes an ASCII byte with it: that byte is
            // read again on its own, so a stray lead byte before "<" cannot
            // swallow the markup after it.
            at += trail < 0x80 ? 1 : 2;
        }
    }
    return utf8;
}
