// The encoding of a form-field value (the account goes through it), on the
// input as UTF-8 and as UTF-16. The output must be ASCII without blanks or
// control characters (DEL, U+007F, is the one the rule lets through), hold
// only well-formed escapes, and decode back to the UTF-8 of the value, with
// U+FFFD for each lone surrogate.

#include "fuzz/fuzzcheck.h"
#include "net/percentencoding.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace {

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isAsciiWithWellFormedEscapes(const QByteArray &encoded)
{
    static constexpr QByteArrayView mustBeEscaped = "*<>#\"{}|\\^[]`";
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c <= 0x20 || c > 0x7F || mustBeEscaped.contains(char(c)))
            return false;
        if (c == '%') {
            if (i + 2 >= encoded.size() || !isUpperHexDigit(encoded[i + 1])
                || !isUpperHexDigit(encoded[i + 2]))
                return false;
            i += 2;
        }
    }
    return true;
}

QString withLoneSurrogatesReplaced(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

QByteArray checkedEncoding(const QString &value)
{
    const QByteArray encoded = percentEncodeValue(value);
    FUZZ_CHECK(isAsciiWithWellFormedEscapes(encoded));
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    FUZZ_CHECK(QByteArrayView(decoded).isValidUtf8());
    FUZZ_CHECK(decoded == withLoneSurrogatesReplaced(value).toUtf8());
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    // QString::fromUtf8 would drop a leading byte-order mark; the value keeps it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QByteArray decoded = checkedEncoding(utf8.decode(bytes));
    if (QByteArrayView(bytes).isValidUtf8())
        FUZZ_CHECK(decoded == bytes);
    checkedEncoding(fuzzUtf16(data, size));
    return 0;
}
