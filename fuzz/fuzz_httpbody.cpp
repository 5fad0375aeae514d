// The decoding of an answer's body by the charset its Content-Type names. The
// input's first line is the Content-Type, the rest the body; any charset name
// reaches iconv as long as it is a plain name.

#include "fuzz/fuzzcheck.h"
#include "main/engine/answerdecoding.h"

#include <QByteArrayView>
#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    const QString text = decodeBody(contentType, body);
    FUZZ_CHECK(!hasLoneSurrogate(text));
    // Without a charset parameter, one character per byte.
    if (!contentType.toLower().contains("charset"))
        FUZZ_CHECK(text == QString::fromLatin1(body));
    // Valid UTF-8 named as such: exactly its characters, less one leading
    // byte-order mark.
    if (contentType == "text/xml; charset=utf-8" && QByteArrayView(body).isValidUtf8()) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        QString expected = utf8.decode(body);
        if (expected.startsWith(QChar(0xFEFF)))
            expected.remove(0, 1);
        FUZZ_CHECK(text == expected);
    }
    return 0;
}
