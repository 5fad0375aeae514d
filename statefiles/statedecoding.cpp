#include "statefiles/statedecoding.h"

#include "platform/core.h"
#include "statefiles/statefiles.h"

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

// Unlike UTF-8, UTF-16 is not all or nothing: as the platform's converter
// does, a surrogate without its partner and an odd byte at the end each
// become U+FFFD and the rest of the text stays.
QString decodeUtf16(QByteArrayView bytes, bool littleEndian)
{
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        const auto first = uchar(bytes[2 * i]);
        const auto second = uchar(bytes[2 * i + 1]);
        text[i] = QChar(littleEndian ? char16_t(first | second << 8) : char16_t(second | first << 8));
    }
    for (qsizetype i = 0; i < units; ++i) {
        if (text[i].isHighSurrogate() && i + 1 < units && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    if (bytes.size() % 2 != 0)
        text.append(QChar::ReplacementCharacter);
    return text;
}

} // namespace

QString decodeStateBytes(const QByteArray &bytes, UnmarkedBytes unmarked)
{
    const QByteArrayView view(bytes);
    if (view.startsWith(utf8Mark))
        return decodeStrictUtf8(view.sliced(utf8Mark.size()));
    if (view.startsWith(utf16LittleEndianMark))
        return decodeUtf16(view.sliced(utf16LittleEndianMark.size()), true);
    if (view.startsWith(utf16BigEndianMark))
        return decodeUtf16(view.sliced(utf16BigEndianMark.size()), false);
    return unmarked == UnmarkedBytes::Utf8 ? decodeStrictUtf8(view) : platform::decodeAnsiCodePageBytes(view);
}

QString decodeStateBytes(const QByteArray &bytes)
{
    return decodeStateBytes(bytes, UnmarkedBytes::LocaleCharset);
}
