// decodeBody: the bytes of a service answer as text, by the charset that the
// answer names.
//
// - No charset parameter (whatever the media type, text or not, and with no
//   Content-Type at all): ISO-8859-1, one character per byte.
// - A charset that the system does not know, or a name that is not a plain
//   charset name: ISO-8859-1 as well.
// - A known charset: decoded by the system's converter (glibc's iconv here),
//   which knows the legacy Chinese code pages that Qt's own decoder does not. "gb2312" is read as GBK, as
//   Windows does, since pages labelled gb2312 routinely hold GBK characters.
//   A byte sequence that is invalid in that charset becomes U+FFFD and
//   decoding goes on, so one bad byte does not cost the whole answer.
// - A leading U+FEFF is dropped.

#include "serviceanswer.h"

#include "charsetnames.h"
#include "platform.h"

namespace {

QByteArray systemCharsetName(const QByteArray &charset)
{
    if (charset == "gb2312" || charset == "x-gbk")
        return "GBK";
    return charset;
}

} // namespace

QString decodeBody(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray charset = charsetParameter(contentType);
    QString text;
    if (isPlainCharsetName(charset))
        text = platform::decodeCharset(body, systemCharsetName(charset)).value_or(QString::fromLatin1(body));
    else
        text = QString::fromLatin1(body);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}
