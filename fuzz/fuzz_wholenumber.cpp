// The program's one conversion of a text to a whole number, on the input as
// UTF-8 and as UTF-16. The value is checked against Qt's own conversion,
// which shares none of its code: the grammar is small, the bounds are where
// such code goes wrong.

#include "common/base/textrules.h"
#include "fuzz/fuzzcheck.h"

#include <QRegularExpression>

#include <limits>

namespace {

// nullopt where the text does not follow the grammar or the value does not
// fit 32 bits.
std::optional<qint32> byQt(const QString &text)
{
    // \z, not $: a line break at the end is not part of any number.
    static const QRegularExpression grammar(QStringLiteral("^ *([+-]?)(\\$|x|X|0x|0X)?([0-9A-Fa-f]+)\\z"));
    static const QRegularExpression hexadecimalDigit(QStringLiteral("[A-Fa-f]"));
    const QRegularExpressionMatch match = grammar.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool hexadecimal = !match.capturedView(2).isEmpty();
    const QString digits = match.captured(3);
    if (!hexadecimal && digits.contains(hexadecimalDigit))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, hexadecimal ? 16 : 10);
    if (!ok)
        return std::nullopt; // beyond 64 bits, so beyond 32 as well
    const bool negative = match.capturedView(1) == u"-";
    const qulonglong limit = negative ? qulonglong(1) << 31 : (qulonglong(1) << 31) - 1;
    if (magnitude > limit)
        return std::nullopt;
    return qint32(negative ? -qint64(magnitude) : qint64(magnitude));
}

void check(const QString &text)
{
    const std::optional<qint32> value = parseWholeNumber(text);
    FUZZ_CHECK(value == byQt(text));
    if (value) {
        FUZZ_CHECK(parseWholeNumber(QString::number(*value)) == value);
        FUZZ_CHECK(parseWholeNumber(QStringLiteral("  ") + QString::number(*value)) == value);
        if (*value >= 0)
            FUZZ_CHECK(parseWholeNumber(QStringLiteral("$") + QString::number(*value, 16)) == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check(QString::fromUtf8(fuzzBytes(data, size)));
    check(fuzzUtf16(data, size));
    return 0;
}
