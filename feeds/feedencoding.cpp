// Which encoding a feed's bytes are in, and their conversion to UTF-8.

#include "feeds/feedencoding.h"

#include "common/base/charsetlabels.h"
#include "common/base/charsetnames.h"
#include "feeds/shiftjis.h"
#include "platform/core.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>

namespace {

constexpr QByteArrayView kUtf8Mark = "\xEF\xBB\xBF";

struct MarkedEncoding {
    QByteArrayView mark;
    const char *name;
};

// UTF-32 before UTF-16: the little-endian UTF-32 mark starts with the UTF-16
// one.
const std::array<MarkedEncoding, 5> kMarks { {
    { QByteArrayView("\x00\x00\xFE\xFF", 4), "UTF-32BE" },
    { QByteArrayView("\xFF\xFE\x00\x00", 4), "UTF-32LE" },
    { QByteArrayView("\xFE\xFF", 2), "UTF-16BE" },
    { QByteArrayView("\xFF\xFE", 2), "UTF-16LE" },
    { kUtf8Mark, "UTF-8" },
} };

// "<" or "<?" in UTF-32 or UTF-16 without a mark: the first bytes of the
// document tell the width and the byte order. UTF-32 first, as its
// little-endian form starts like UTF-16's.
const std::array<MarkedEncoding, 4> kUnmarkedWide { {
    { QByteArrayView("\x00\x00\x00<", 4), "UTF-32BE" },
    { QByteArrayView("<\x00\x00\x00", 4), "UTF-32LE" },
    { QByteArrayView("\x00<\x00?", 4), "UTF-16BE" },
    { QByteArrayView("<\x00?\x00", 4), "UTF-16LE" },
} };

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isUtf8Name(const QByteArray &name)
{
    return name.compare("utf-8", Qt::CaseInsensitive) == 0 || name.compare("utf8", Qt::CaseInsensitive) == 0;
}

// A label as the converter is to get it: lower case, and empty when it is
// not a plain charset name (see charsetnames.h).
QByteArray plainCharsetName(QByteArray name)
{
    name = name.trimmed().toLower();
    return isPlainCharsetName(name) ? name : QByteArray();
}

// The converter names to try for a label, best first: the encoding browsers
// read it as, then the label as iconv reads it, so that a body which decodes
// under the label's own name today (an "iso-8859-1" feed with a byte that
// windows-1252 leaves undefined) still decodes.
QList<QByteArray> converterNames(const QByteArray &label)
{
    if (label.isEmpty())
        return {};
    QByteArray browsers = converterNameOfLabel(label);
    // The simplified Chinese labels name subsets of GB18030, and feeds that
    // say gb2312 or gbk routinely hold characters only GB18030 has; browsers
    // decode GBK with the GB18030 decoder too.
    static const char *const gbLabels[] = { "cp936", "euc-cn" };
    if (browsers == "GBK" || std::find(std::begin(gbLabels), std::end(gbLabels), label) != std::end(gbLabels))
        browsers = QByteArrayLiteral("GB18030");
    if (browsers.isEmpty() || browsers.compare(label, Qt::CaseInsensitive) == 0)
        return { label };
    return { browsers, label };
}

// A label that names a 16- or 32-bit encoding on a body whose declaration
// could be read byte by byte is plainly wrong.
bool namesWideEncoding(const QByteArray &name)
{
    return name.startsWith("utf-16") || name.startsWith("utf16") || name.startsWith("utf-32")
        || name.startsWith("utf32") || name.startsWith("ucs-2") || name.startsWith("ucs2")
        || name.startsWith("ucs-4") || name.startsWith("ucs4");
}

// The encoding pseudo-attribute of an XML declaration at the start of text.
QByteArray declaredEncoding(QByteArrayView text)
{
    if (!text.startsWith("<?xml"))
        return {};
    const QByteArrayView declaration = text.first(std::min<qsizetype>(text.size(), 512));
    const qsizetype end = declaration.indexOf("?>");
    if (end < 0)
        return {};
    const QByteArrayView inside = declaration.first(end);
    qsizetype at = inside.indexOf("encoding");
    if (at < 0)
        return {};
    at += 8;
    while (at < inside.size() && isXmlBlank(inside[at]))
        ++at;
    if (at >= inside.size() || inside[at] != '=')
        return {};
    ++at;
    while (at < inside.size() && isXmlBlank(inside[at]))
        ++at;
    if (at >= inside.size() || (inside[at] != '"' && inside[at] != '\''))
        return {};
    const char quote = inside[at];
    const qsizetype close = inside.indexOf(quote, at + 1);
    if (close < 0)
        return {};
    return inside.sliced(at + 1, close - at - 1).toByteArray();
}

// Where the document starts once blanks before its declaration are passed
// over: a frequent fault of blog plugins, which print a line before the
// feed. A mark after the blanks goes with them. Blanks before anything else
// are legal XML and stay.
qsizetype documentStart(QByteArrayView body)
{
    qsizetype at = 0;
    while (at < body.size() && isXmlBlank(body[at]))
        ++at;
    if (at == 0)
        return 0;
    const QByteArrayView rest = body.sliced(at);
    if (rest.startsWith(kUtf8Mark) && rest.sliced(kUtf8Mark.size()).startsWith("<?xml"))
        return at;
    return rest.startsWith("<?xml") ? at : 0;
}

// The bytes, with any mark already passed over, as UTF-8; a U+FEFF after the
// mark is text, which XML does not allow before the document element.
std::optional<FeedText> converted(QByteArrayView bytes, const QByteArray &name)
{
    if (isUtf8Name(name)) {
        if (!bytes.isValidUtf8())
            return std::nullopt;
        return FeedText { bytes.toByteArray(), name, {} };
    }
    // The label table's name for every Shift_JIS label: decoded as browsers
    // decode it, bytes without a character shown as U+FFFD rather than
    // failing the feed; iconv has that under no name. A feed that names
    // "cp932" itself goes to the converter as any other name does.
    std::optional<QByteArray> utf8
        = name == "CP932" ? shiftJisToUtf8(bytes) : platform::convertCharsetToUtf8(bytes, name);
    // Some converters pass on code points that Unicode does not have (UCS-4
    // above U+10FFFF) in an old six-byte form; no parser may see those.
    if (!utf8 || !QByteArrayView(*utf8).isValidUtf8())
        return std::nullopt;
    return FeedText { std::move(*utf8), name, {} };
}

// The document that starts at `start`, decoded.
std::optional<FeedText> decodeDocument(
    const QByteArray &body, qsizetype start, const FeedEncodingClues &clues)
{
    const QByteArrayView text = QByteArrayView(body).sliced(start);

    // A mark settles it: nothing else can stand in those first bytes.
    for (const MarkedEncoding &marked : kMarks) {
        if (text.startsWith(marked.mark)) {
            if (marked.name == QByteArrayView("UTF-8"))
                return converted(text.sliced(marked.mark.size()), "utf-8");
            return converted(text.sliced(marked.mark.size()), marked.name);
        }
    }
    for (const MarkedEncoding &unmarked : kUnmarkedWide) {
        if (text.startsWith(unmarked.mark))
            return converted(text, unmarked.name);
    }

    if (text.isValidUtf8())
        return FeedText { start == 0 ? body : text.toByteArray(), "utf-8", {} };

    const QByteArray fromAnswer = plainCharsetName(charsetParameter(clues.contentType));
    const QByteArray fromDeclaration = plainCharsetName(declaredEncoding(text));
    QList<QByteArray> names = converterNames(fromAnswer) + converterNames(fromDeclaration);
    if (names.isEmpty())
        names = converterNames(plainCharsetName(clues.blogEncoding));
    QList<QByteArray> tried;
    for (const QByteArray &name : std::as_const(names)) {
        const QByteArray lowerName = name.toLower();
        if (namesWideEncoding(lowerName) || tried.contains(lowerName))
            continue;
        tried += lowerName;
        if (std::optional<FeedText> decoded = converted(text, name))
            return decoded;
    }
    return std::nullopt;
}

} // namespace

TextOffset TextOffset::after(QByteArrayView passedOver) const
{
    const qsizetype lastBreak = passedOver.lastIndexOf('\n');
    if (lastBreak < 0)
        return { lineBreaks, columns + passedOver.size() };
    return { lineBreaks + passedOver.count('\n'), passedOver.size() - lastBreak - 1 };
}

std::optional<FeedText> decodeFeedText(const QByteArray &body, const FeedEncodingClues &clues)
{
    const qsizetype start = documentStart(body);
    std::optional<FeedText> decoded = decodeDocument(body, start, clues);
    if (decoded)
        decoded->start = TextOffset().after(QByteArrayView(body).first(start));
    return decoded;
}
