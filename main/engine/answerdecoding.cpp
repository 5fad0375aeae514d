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

#include "platform.h"

#include <QList>

namespace {

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2).trimmed();
    return value;
}

QByteArray charsetParameter(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray &parameter = parts.at(i);
        const qsizetype equals = parameter.indexOf('=');
        if (equals > 0 && parameter.left(equals).trimmed().toLower() == "charset")
            return unquoted(parameter.mid(equals + 1)).toLower();
    }
    return {};
}

// The system converter reads suffixes such as "//IGNORE" in a name; a name from the network
// may not steer it, so only plain charset names are passed on.
bool isPlainCharsetName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 40)
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.' || c == ':';
        if (!plain)
            return false;
    }
    return true;
}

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
