#include "net/percentencoding.h"

#include <string_view>

namespace {

bool isEncoded(char32_t c)
{
    static constexpr std::u32string_view reserved = U"*<>#%\"{}|\\^[]`";
    return c <= 0x20 || c > 0x7F || reserved.find(c) != std::u32string_view::npos;
}

} // namespace

QByteArray percentEncodeValue(const QString &value)
{
    QByteArray out;
    out.reserve(value.size() * 3);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar unit = value.at(i);
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, value.at(i + 1));
            ++i;
        } else if (unit.isSurrogate()) {
            c = 0xFFFD;
        }
        if (isEncoded(c))
            appendPercentEncoded(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

void appendPercentEncoded(QByteArray &out, char32_t c)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    // Not QString::fromUcs4: it takes a U+FEFF at the start for a byte-order
    // mark and drops it, and the character would vanish from the value.
    for (const char byte : QStringView(QChar::fromUcs4(c)).toUtf8()) {
        const auto value = static_cast<unsigned char>(byte);
        out += '%';
        out += hexDigits[value >> 4];
        out += hexDigits[value & 0x0F];
    }
}
