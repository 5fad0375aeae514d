// decodeBody: the bytes of a service answer as text, by the charset that the
// answer names.
//
// - No charset parameter (whatever the media type, text or not, and with no
//   Content-Type at all): ISO-8859-1, one character per byte.
// - A charset that the system does not know, or a name that is not a plain
//   charset name: ISO-8859-1 as well.
// - A known charset: decoded by the system's converter (glibc's iconv here),
//   which knows the legacy Chinese code pages that Qt's own decoder does not.
//   A label is read as browsers read it (charsetlabels.h): "gb2312" is GBK,
//   as Windows reads it too, since pages labelled gb2312 routinely hold GBK
//   characters; "iso-8859-1" is windows-1252. A name outside the browsers'
//   table goes to the converter as it came.
//   A byte sequence that is invalid in that charset becomes U+FFFD and
//   decoding goes on, so one bad byte does not cost the whole answer.
// - A leading U+FEFF is dropped.

#include "main/engine/answerdecoding.h"

#include "common/base/charsetlabels.h"
#include "common/base/charsetnames.h"
#include "platform/core.h"

namespace {

QByteArray systemCharsetName(const QByteArray &charset)
{
    const QByteArray browsersName = converterNameOfLabel(charset);
    return browsersName.isEmpty() ? charset : browsersName;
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
