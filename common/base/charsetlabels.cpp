// The label table of the WHATWG Encoding Standard (its section "Names and
// labels"), with the name glibc's iconv gives each encoding.

#include "common/base/charsetlabels.h"

#include <algorithm>
#include <array>

namespace {

// Left out on purpose:
// - the UTF-16 labels: a byte-order mark decides those before any label is
//   read, and without one iconv's own reading of "utf-16" is kept;
// - the labels the standard sends to its "replacement" decoder (iso-2022-kr,
//   hz-gb-2312, iso-2022-cn, ...), which turns a whole document into one
//   error; iconv reads them, and a feed in one that reads today keeps reading;
// - x-user-defined, which no converter has.
//
// Where glibc has both a plain and a Windows or extended form, the standard
// means the second: KOI8-RU (its koi8-u has the Belarusian letters), Big5 with
// the Hong Kong additions, windows-31j (CP932) for shift_jis and the Microsoft
// mapping of EUC-JP, whose shared JIS X 0208 table the standard takes from
// windows-31j. The feed reader decodes Shift_JIS itself, with that table, so
// that a byte without a character costs one U+FFFD rather than the feed.
constexpr auto kLabels = std::to_array<CharsetLabel>({
    { "unicode-1-1-utf-8", "UTF-8" },
    { "unicode11utf8", "UTF-8" },
    { "unicode20utf8", "UTF-8" },
    { "utf-8", "UTF-8" },
    { "utf8", "UTF-8" },
    { "x-unicode20utf8", "UTF-8" },

    { "866", "IBM866" },
    { "cp866", "IBM866" },
    { "csibm866", "IBM866" },
    { "ibm866", "IBM866" },

    { "csisolatin2", "ISO-8859-2" },
    { "iso-8859-2", "ISO-8859-2" },
    { "iso-ir-101", "ISO-8859-2" },
    { "iso8859-2", "ISO-8859-2" },
    { "iso88592", "ISO-8859-2" },
    { "iso_8859-2", "ISO-8859-2" },
    { "iso_8859-2:1987", "ISO-8859-2" },
    { "l2", "ISO-8859-2" },
    { "latin2", "ISO-8859-2" },

    { "csisolatin3", "ISO-8859-3" },
    { "iso-8859-3", "ISO-8859-3" },
    { "iso-ir-109", "ISO-8859-3" },
    { "iso8859-3", "ISO-8859-3" },
    { "iso88593", "ISO-8859-3" },
    { "iso_8859-3", "ISO-8859-3" },
    { "iso_8859-3:1988", "ISO-8859-3" },
    { "l3", "ISO-8859-3" },
    { "latin3", "ISO-8859-3" },

    { "csisolatin4", "ISO-8859-4" },
    { "iso-8859-4", "ISO-8859-4" },
    { "iso-ir-110", "ISO-8859-4" },
    { "iso8859-4", "ISO-8859-4" },
    { "iso88594", "ISO-8859-4" },
    { "iso_8859-4", "ISO-8859-4" },
    { "iso_8859-4:1988", "ISO-8859-4" },
    { "l4", "ISO-8859-4" },
    { "latin4", "ISO-8859-4" },

    { "csisolatincyrillic", "ISO-8859-5" },
    { "cyrillic", "ISO-8859-5" },
    { "iso-8859-5", "ISO-8859-5" },
    { "iso-ir-144", "ISO-8859-5" },
    { "iso8859-5", "ISO-8859-5" },
    { "iso88595", "ISO-8859-5" },
    { "iso_8859-5", "ISO-8859-5" },
    { "iso_8859-5:1988", "ISO-8859-5" },

    { "arabic", "ISO-8859-6" },
    { "asmo-708", "ISO-8859-6" },
    { "csiso88596e", "ISO-8859-6" },
    { "csiso88596i", "ISO-8859-6" },
    { "csisolatinarabic", "ISO-8859-6" },
    { "ecma-114", "ISO-8859-6" },
    { "iso-8859-6", "ISO-8859-6" },
    { "iso-8859-6-e", "ISO-8859-6" },
    { "iso-8859-6-i", "ISO-8859-6" },
    { "iso-ir-127", "ISO-8859-6" },
    { "iso8859-6", "ISO-8859-6" },
    { "iso88596", "ISO-8859-6" },
    { "iso_8859-6", "ISO-8859-6" },
    { "iso_8859-6:1987", "ISO-8859-6" },

    { "csisolatingreek", "ISO-8859-7" },
    { "ecma-118", "ISO-8859-7" },
    { "elot_928", "ISO-8859-7" },
    { "greek", "ISO-8859-7" },
    { "greek8", "ISO-8859-7" },
    { "iso-8859-7", "ISO-8859-7" },
    { "iso-ir-126", "ISO-8859-7" },
    { "iso8859-7", "ISO-8859-7" },
    { "iso88597", "ISO-8859-7" },
    { "iso_8859-7", "ISO-8859-7" },
    { "iso_8859-7:1987", "ISO-8859-7" },
    { "sun_eu_greek", "ISO-8859-7" },

    // Visual and logical Hebrew are the same bytes; only the display differs.
    { "csiso88598e", "ISO-8859-8" },
    { "csisolatinhebrew", "ISO-8859-8" },
    { "hebrew", "ISO-8859-8" },
    { "iso-8859-8", "ISO-8859-8" },
    { "iso-8859-8-e", "ISO-8859-8" },
    { "iso-ir-138", "ISO-8859-8" },
    { "iso8859-8", "ISO-8859-8" },
    { "iso88598", "ISO-8859-8" },
    { "iso_8859-8", "ISO-8859-8" },
    { "iso_8859-8:1988", "ISO-8859-8" },
    { "visual", "ISO-8859-8" },
    { "csiso88598i", "ISO-8859-8" },
    { "iso-8859-8-i", "ISO-8859-8" },
    { "logical", "ISO-8859-8" },

    { "csisolatin6", "ISO-8859-10" },
    { "iso-8859-10", "ISO-8859-10" },
    { "iso-ir-157", "ISO-8859-10" },
    { "iso8859-10", "ISO-8859-10" },
    { "iso885910", "ISO-8859-10" },
    { "l6", "ISO-8859-10" },
    { "latin6", "ISO-8859-10" },

    { "iso-8859-13", "ISO-8859-13" },
    { "iso8859-13", "ISO-8859-13" },
    { "iso885913", "ISO-8859-13" },

    { "iso-8859-14", "ISO-8859-14" },
    { "iso8859-14", "ISO-8859-14" },
    { "iso885914", "ISO-8859-14" },

    { "csisolatin9", "ISO-8859-15" },
    { "iso-8859-15", "ISO-8859-15" },
    { "iso8859-15", "ISO-8859-15" },
    { "iso885915", "ISO-8859-15" },
    { "iso_8859-15", "ISO-8859-15" },
    { "l9", "ISO-8859-15" },

    { "iso-8859-16", "ISO-8859-16" },

    { "cskoi8r", "KOI8-R" },
    { "koi", "KOI8-R" },
    { "koi8", "KOI8-R" },
    { "koi8-r", "KOI8-R" },
    { "koi8_r", "KOI8-R" },

    { "koi8-ru", "KOI8-RU" },
    { "koi8-u", "KOI8-RU" },

    { "csmacintosh", "MACINTOSH" },
    { "mac", "MACINTOSH" },
    { "macintosh", "MACINTOSH" },
    { "x-mac-roman", "MACINTOSH" },

    { "dos-874", "WINDOWS-874" },
    { "iso-8859-11", "WINDOWS-874" },
    { "iso8859-11", "WINDOWS-874" },
    { "iso885911", "WINDOWS-874" },
    { "tis-620", "WINDOWS-874" },
    { "windows-874", "WINDOWS-874" },

    { "cp1250", "WINDOWS-1250" },
    { "windows-1250", "WINDOWS-1250" },
    { "x-cp1250", "WINDOWS-1250" },

    { "cp1251", "WINDOWS-1251" },
    { "windows-1251", "WINDOWS-1251" },
    { "x-cp1251", "WINDOWS-1251" },

    { "ansi_x3.4-1968", "WINDOWS-1252" },
    { "ascii", "WINDOWS-1252" },
    { "cp1252", "WINDOWS-1252" },
    { "cp819", "WINDOWS-1252" },
    { "csisolatin1", "WINDOWS-1252" },
    { "ibm819", "WINDOWS-1252" },
    { "iso-8859-1", "WINDOWS-1252" },
    { "iso-ir-100", "WINDOWS-1252" },
    { "iso8859-1", "WINDOWS-1252" },
    { "iso88591", "WINDOWS-1252" },
    { "iso_8859-1", "WINDOWS-1252" },
    { "iso_8859-1:1987", "WINDOWS-1252" },
    { "l1", "WINDOWS-1252" },
    { "latin1", "WINDOWS-1252" },
    { "us-ascii", "WINDOWS-1252" },
    { "windows-1252", "WINDOWS-1252" },
    { "x-cp1252", "WINDOWS-1252" },

    { "cp1253", "WINDOWS-1253" },
    { "windows-1253", "WINDOWS-1253" },
    { "x-cp1253", "WINDOWS-1253" },

    { "cp1254", "WINDOWS-1254" },
    { "csisolatin5", "WINDOWS-1254" },
    { "iso-8859-9", "WINDOWS-1254" },
    { "iso-ir-148", "WINDOWS-1254" },
    { "iso8859-9", "WINDOWS-1254" },
    { "iso88599", "WINDOWS-1254" },
    { "iso_8859-9", "WINDOWS-1254" },
    { "iso_8859-9:1989", "WINDOWS-1254" },
    { "l5", "WINDOWS-1254" },
    { "latin5", "WINDOWS-1254" },
    { "windows-1254", "WINDOWS-1254" },
    { "x-cp1254", "WINDOWS-1254" },

    { "cp1255", "WINDOWS-1255" },
    { "windows-1255", "WINDOWS-1255" },
    { "x-cp1255", "WINDOWS-1255" },

    { "cp1256", "WINDOWS-1256" },
    { "windows-1256", "WINDOWS-1256" },
    { "x-cp1256", "WINDOWS-1256" },

    { "cp1257", "WINDOWS-1257" },
    { "windows-1257", "WINDOWS-1257" },
    { "x-cp1257", "WINDOWS-1257" },

    { "cp1258", "WINDOWS-1258" },
    { "windows-1258", "WINDOWS-1258" },
    { "x-cp1258", "WINDOWS-1258" },

    { "x-mac-cyrillic", "MAC-CYRILLIC" },
    { "x-mac-ukrainian", "MAC-CYRILLIC" },

    { "chinese", "GBK" },
    { "csgb2312", "GBK" },
    { "csiso58gb231280", "GBK" },
    { "gb2312", "GBK" },
    { "gb_2312", "GBK" },
    { "gb_2312-80", "GBK" },
    { "gbk", "GBK" },
    { "iso-ir-58", "GBK" },
    { "x-gbk", "GBK" },

    { "gb18030", "GB18030" },

    { "big5", "BIG5-HKSCS" },
    { "big5-hkscs", "BIG5-HKSCS" },
    { "cn-big5", "BIG5-HKSCS" },
    { "csbig5", "BIG5-HKSCS" },
    { "x-x-big5", "BIG5-HKSCS" },

    { "cseucpkdfmtjapanese", "EUC-JP-MS" },
    { "euc-jp", "EUC-JP-MS" },
    { "x-euc-jp", "EUC-JP-MS" },

    { "csiso2022jp", "ISO-2022-JP" },
    { "iso-2022-jp", "ISO-2022-JP" },

    { "csshiftjis", "CP932" },
    { "ms932", "CP932" },
    { "ms_kanji", "CP932" },
    { "shift-jis", "CP932" },
    { "shift_jis", "CP932" },
    { "sjis", "CP932" },
    { "windows-31j", "CP932" },
    { "x-sjis", "CP932" },

    { "cseuckr", "CP949" },
    { "csksc56011987", "CP949" },
    { "euc-kr", "CP949" },
    { "iso-ir-149", "CP949" },
    { "korean", "CP949" },
    { "ks_c_5601-1987", "CP949" },
    { "ks_c_5601-1989", "CP949" },
    { "ksc5601", "CP949" },
    { "ksc_5601", "CP949" },
    { "windows-949", "CP949" },
});

bool isAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

std::span<const CharsetLabel> charsetLabelTable()
{
    return kLabels;
}

QByteArray converterNameOfLabel(QByteArray label)
{
    qsizetype start = 0;
    qsizetype end = label.size();
    while (start < end && isAsciiBlank(label[start]))
        ++start;
    while (end > start && isAsciiBlank(label[end - 1]))
        --end;
    const QByteArray key = label.sliced(start, end - start).toLower();
    const std::string_view wanted(key.constData(), size_t(key.size()));
    const auto found = std::find_if(
        kLabels.begin(), kLabels.end(), [&](const CharsetLabel &entry) { return entry.label == wanted; });
    if (found == kLabels.end())
        return {};
    return QByteArray(found->converterName.data(), qsizetype(found->converterName.size()));
}
