// Text from and for a POSIX system: the code page from the environment, the
// C library's own texts, and decoding by charset name through iconv.

#include "platform/core.h"

#include <QByteArray>
#include <QStringDecoder>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The C and POSIX locales report plain ASCII, which says nothing about the
// files on the machine. Like Qt, take UTF-8 there: it agrees with ASCII on
// every ASCII byte and reads the UTF-8 files such systems hold in practice.
bool isUtf8OrAscii(const QByteArray &codeset)
{
    static const char *const names[] = { "UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII" };
    for (const char *name : names) {
        if (codeset.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// One conversion from a character set to UTF-8, holding its iconv handle for
// as long as it lives. Bytes the character set has no character for become
// U+FFFD each and decoding goes on, so one bad byte does not cost the text.
class CharsetDecoder {
public:
    explicit CharsetDecoder(const char *charset) : m_handle(iconv_open("UTF-8", charset)) { }
    ~CharsetDecoder()
    {
        if (isValid())
            iconv_close(m_handle);
    }
    CharsetDecoder(const CharsetDecoder &) = delete;
    CharsetDecoder &operator=(const CharsetDecoder &) = delete;

    bool isValid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }

    // Every character kept, a leading U+FEFF included: whether a mark is
    // text or a signature is the caller's rule.
    QString decode(QByteArrayView bytes) const
    {
        static constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
        QByteArray utf8;
        char *in = const_cast<char *>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        char chunk[4096];
        while (inLeft > 0) {
            char *out = chunk;
            size_t outLeft = sizeof chunk;
            const size_t result = iconv(m_handle, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            utf8.append(chunk, out - chunk);
            if (result != size_t(-1) || error == E2BIG)
                continue;
            utf8.append(replacement);
            if (error == EILSEQ) {
                ++in; // skip the offending byte and go on
                --inLeft;
            } else {
                break; // EINVAL: the text ends inside a character
            }
        }
        // Flush any state a stateful encoding still holds.
        char *out = chunk;
        size_t outLeft = sizeof chunk;
        iconv(m_handle, nullptr, nullptr, &out, &outLeft);
        utf8.append(chunk, out - chunk);
        return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom).decode(utf8);
    }

private:
    iconv_t m_handle;
};

QString decodeInCodeset(const QByteArray &codeset, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    if (isUtf8OrAscii(codeset))
        return QString::fromUtf8(bytes);
    const CharsetDecoder decoder(codeset.constData());
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    // As QString::fromUtf8 above: a leading mark is a signature, not text.
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// The locale name the C library would take for the character set at
// setlocale(LC_ALL, ""): the first of these that is set and not empty.
// Neither program changes its environment, so this is the one it started with.
QByteArray characterLocaleName()
{
    for (const char *variable : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const char *value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return QByteArray(value);
    }
    return QByteArrayLiteral("C");
}

// "zh_CN.GBK@variant" names GBK.
QByteArray codesetInName(const QByteArray &localeName)
{
    const qsizetype dot = localeName.indexOf('.');
    if (dot < 0)
        return {};
    QByteArray codeset = localeName.mid(dot + 1);
    const qsizetype at = codeset.indexOf('@');
    if (at >= 0)
        codeset.truncate(at);
    return codeset;
}

} // namespace

namespace platform {

QByteArray ansiCodePageName()
{
    const QByteArray name = characterLocaleName();
    if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.constData(), locale_t(nullptr))) {
        const QByteArray codeset(::nl_langinfo_l(CODESET, locale));
        ::freelocale(locale);
        return codeset;
    }
    // A locale that is not installed still says what the user's files are
    // written in, when its name carries a character set that can be read.
    const QByteArray named = codesetInName(name);
    if (!named.isEmpty() && CharsetDecoder(named.constData()).isValid())
        return named;
    return QByteArrayLiteral("UTF-8");
}

QString decodeAnsiCodePageBytes(QByteArrayView bytes)
{
    return decodeInCodeset(ansiCodePageName(), bytes);
}

QString decodeLocaleBytes(QByteArrayView bytes)
{
    return decodeInCodeset(QByteArray(nl_langinfo(CODESET)), bytes);
}

QString systemErrorText(int errorNumber)
{
    const std::string text = std::system_category().message(errorNumber);
    return decodeLocaleBytes(QByteArrayView(text.data(), qsizetype(text.size())));
}

std::optional<QString> decodeCharset(QByteArrayView bytes, const QByteArray &charset)
{
    const CharsetDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(bytes);
}

std::optional<QByteArray> convertCharsetToUtf8(QByteArrayView bytes, const QByteArray &charset)
{
    const iconv_t handle = iconv_open("UTF-8", charset.constData());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray utf8;
    // Most texts grow by at most half when they become UTF-8 (two-byte CJK
    // code pages to three bytes); iconv asks for more room when they do not.
    utf8.resize(bytes.size() + bytes.size() / 2 + 16);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    size_t written = 0;
    bool whole = true;
    // The input first, then one call without input that lets a stateful
    // encoding write what it still holds.
    for (bool input = true;;) {
        char *out = utf8.data() + written;
        size_t outLeft = size_t(utf8.size()) - written;
        const size_t result = input ? iconv(handle, &in, &inLeft, &out, &outLeft)
                                    : iconv(handle, nullptr, nullptr, &out, &outLeft);
        const int error = errno;
        written = size_t(out - utf8.data());
        if (result == size_t(-1) && error == E2BIG) {
            utf8.resize(utf8.size() * 2);
            continue;
        }
        if (result == size_t(-1)) {
            whole = false; // EILSEQ, or EINVAL: the bytes end inside a character
            break;
        }
        if (!input)
            break;
        input = false;
    }
    iconv_close(handle);
    if (!whole)
        return std::nullopt;
    utf8.truncate(qsizetype(written));
    return utf8;
}

std::vector<char32_t> charactersOfPairs(QByteArrayView pairs, const QByteArray &charset)
{
    const iconv_t handle = iconv_open("UTF-32LE", charset.constData());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return {};
    std::vector<char32_t> characters(size_t(pairs.size() / 2), 0);
    for (size_t index = 0; index < characters.size(); ++index) {
        // Each pair on its own: a pair with no character must not leave the
        // converter halfway into the next one.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(pairs.data()) + 2 * index;
        size_t inLeft = 2;
        unsigned char out[8];
        char *outAt = reinterpret_cast<char *>(out);
        size_t outLeft = sizeof out;
        if (iconv(handle, &in, &inLeft, &outAt, &outLeft) == size_t(-1) || inLeft != 0
            || outLeft != sizeof out - 4)
            continue;
        characters[index]
            = char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
    }
    iconv_close(handle);
    return characters;
}

} // namespace platform
