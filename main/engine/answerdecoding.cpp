// decodeBody: the bytes of a service answer as text, by the charset that the
// answer names.
//
// - No charset parameter (whatever the media type, text or not, and with no
//   Content-Type at all): ISO-8859-1, one character per byte.
// - A charset that iconv does not know, or a name that is not a plain charset
//   name: ISO-8859-1 as well.
// - A known charset: decoded by glibc's iconv, which knows the legacy Chinese
//   code pages that Qt's own decoder does not. "gb2312" is read as GBK, as
//   Windows does, since pages labelled gb2312 routinely hold GBK characters.
//   A byte sequence that is invalid in that charset becomes U+FFFD and
//   decoding goes on, so one bad byte does not cost the whole answer.
// - A leading U+FEFF is dropped.

#include "serviceanswer.h"

#include <QList>
#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <optional>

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

// iconv reads suffixes such as "//IGNORE" in a name; a name from the network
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

QByteArray iconvName(const QByteArray &charset)
{
    if (charset == "gb2312" || charset == "x-gbk")
        return "GBK";
    return charset;
}

// nullopt when iconv does not know the charset.
std::optional<QString> decodeWithIconv(const QByteArray &bytes, const QByteArray &charset)
{
    iconv_t converter = iconv_open("UTF-8", iconvName(charset).constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;

    static constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
    QByteArray utf8;
    char chunk[4096];
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char *out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        utf8.append(chunk, static_cast<qsizetype>(out - chunk));
        if (converted != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        utf8.append(replacement);
        if (errno == EILSEQ) {
            ++in; // skip the offending byte and go on
            --inLeft;
        } else {
            break; // EINVAL: the text ends inside a character
        }
    }
    // Flush any state a stateful encoding still holds.
    char *out = chunk;
    size_t outLeft = sizeof chunk;
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    utf8.append(chunk, static_cast<qsizetype>(out - chunk));
    iconv_close(converter);
    // Not QString::fromUtf8, which drops a leading mark: decodeBody drops one,
    // and a second one is a character of the text.
    return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom).decode(utf8);
}

} // namespace

QString decodeBody(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray charset = charsetParameter(contentType);
    QString text;
    if (isPlainCharsetName(charset))
        text = decodeWithIconv(body, charset).value_or(QString::fromLatin1(body));
    else
        text = QString::fromLatin1(body);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}
