#include "systemtext.h"

#include <QByteArray>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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

class IconvHandle {
public:
    explicit IconvHandle(const char *fromCodeset) : m_handle(iconv_open("UTF-8", fromCodeset)) { }
    ~IconvHandle()
    {
        if (isValid())
            iconv_close(m_handle);
    }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;

    bool isValid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_handle; }

private:
    iconv_t m_handle;
};

QByteArray convertToUtf8(iconv_t converter, QByteArrayView bytes)
{
    static const QByteArray replacement = QByteArrayLiteral("\xEF\xBF\xBD");
    QByteArray utf8;
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char chunk[1024];
    while (inLeft > 0) {
        char *out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        utf8.append(chunk, out - chunk);
        if (result != size_t(-1))
            continue;
        if (error == E2BIG)
            continue;
        utf8.append(replacement);
        if (error == EILSEQ) {
            ++in;
            --inLeft;
        } else {
            break; // EINVAL: the text ends inside a character
        }
    }
    return utf8;
}

QString decodeInCodeset(const QByteArray &codeset, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    if (isUtf8OrAscii(codeset))
        return QString::fromUtf8(bytes);
    const IconvHandle converter(codeset.constData());
    if (!converter.isValid())
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(convertToUtf8(converter.get(), bytes));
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
    if (!named.isEmpty() && IconvHandle(named.constData()).isValid())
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
