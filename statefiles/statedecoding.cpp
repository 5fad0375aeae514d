#include "statedecoding.h"

#include "statefiles.h"
#include "systemtext.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace {

const QByteArray utf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray utf16LittleEndianMark = QByteArrayLiteral("\xFF\xFE");
const QByteArray utf16BigEndianMark = QByteArrayLiteral("\xFE\xFF");

// All or nothing: one bad sequence anywhere empties the whole text, so a
// damaged file never yields a plausible-looking part of its content.
QString decodeStrictUtf8(QByteArrayView bytes)
{
    // A second mark after the first is a character of the text, not a mark.
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Held to the same rule as UTF-8: an odd byte at the end or a surrogate
// without its partner makes the whole text empty.
QString decodeStrictUtf16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return {};
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = uchar(bytes[2 * i]);
        const auto second = uchar(bytes[2 * i + 1]);
        text[i] = QChar(littleEndian ? char16_t(first | second << 8) : char16_t(second | first << 8));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return {};
    }
    return text;
}

} // namespace

QString decodeStateBytes(const QByteArray &bytes, UnmarkedBytes unmarked)
{
    const QByteArrayView view(bytes);
    if (view.startsWith(utf8Mark))
        return decodeStrictUtf8(view.sliced(utf8Mark.size()));
    if (view.startsWith(utf16LittleEndianMark))
        return decodeStrictUtf16(view.sliced(utf16LittleEndianMark.size()), true);
    if (view.startsWith(utf16BigEndianMark))
        return decodeStrictUtf16(view.sliced(utf16BigEndianMark.size()), false);
    return unmarked == UnmarkedBytes::Utf8 ? decodeStrictUtf8(view) : decodeLocaleBytes(view);
}

QString decodeStateBytes(const QByteArray &bytes)
{
    return decodeStateBytes(bytes, UnmarkedBytes::LocaleCharset);
}
