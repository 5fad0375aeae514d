// Reduces escaped html titles, and the html text of entries, to their text.

#include "feeds/htmltext.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The names that turn up in titles; a full HTML table would be two thousand
// entries for characters blogs write as they are.
constexpr std::array<std::pair<const char16_t *, char16_t>, 32> kNamedReferences { {
    { u"amp", u'&' },
    { u"lt", u'<' },
    { u"gt", u'>' },
    { u"quot", u'"' },
    { u"apos", u'\'' },
    { u"nbsp", u'\u00A0' },
    { u"copy", u'\u00A9' },
    { u"reg", u'\u00AE' },
    { u"trade", u'\u2122' },
    { u"hellip", u'\u2026' },
    { u"mdash", u'\u2014' },
    { u"ndash", u'\u2013' },
    { u"lsquo", u'\u2018' },
    { u"rsquo", u'\u2019' },
    { u"ldquo", u'\u201C' },
    { u"rdquo", u'\u201D' },
    { u"laquo", u'\u00AB' },
    { u"raquo", u'\u00BB' },
    { u"middot", u'\u00B7' },
    { u"bull", u'\u2022' },
    { u"deg", u'\u00B0' },
    { u"times", u'\u00D7' },
    { u"eacute", u'\u00E9' },
    { u"egrave", u'\u00E8' },
    { u"agrave", u'\u00E0' },
    { u"uuml", u'\u00FC' },
    { u"ouml", u'\u00F6' },
    { u"auml", u'\u00E4' },
    { u"szlig", u'\u00DF' },
    { u"euro", u'\u20AC' },
    { u"pound", u'\u00A3' },
    { u"yen", u'\u00A5' },
} };

constexpr qsizetype kLongestReference = 10; // "#x10FFFF" and the names above fit

constexpr std::array<const char16_t *, 32> kBlockNames { {
    u"address",
    u"article",
    u"aside",
    u"blockquote",
    u"br",
    u"dd",
    u"div",
    u"dl",
    u"dt",
    u"figcaption",
    u"figure",
    u"footer",
    u"h1",
    u"h2",
    u"h3",
    u"h4",
    u"h5",
    u"h6",
    u"header",
    u"hr",
    u"li",
    u"main",
    u"nav",
    u"ol",
    u"p",
    u"pre",
    u"section",
    u"table",
    u"td",
    u"th",
    u"tr",
    u"ul",
} };

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Where the markup that opens at `at` ends (one past it), or -1 when the
// "<" there opens no markup.
qsizetype markupEnd(QStringView html, qsizetype at)
{
    const QStringView rest = html.sliced(at);
    if (rest.startsWith(u"<!--")) {
        const qsizetype end = html.indexOf(u"-->", at + 4);
        return end < 0 ? html.size() : end + 3;
    }
    if (rest.size() < 2)
        return -1;
    const QChar next = rest[1];
    if (!isAsciiLetter(next) && next != u'/' && next != u'!' && next != u'?')
        return -1;
    const qsizetype end = html.indexOf(u'>', at + 1);
    return end < 0 ? html.size() : end + 1;
}

// The name of the element a tag that starts at `at` opens or closes.
QStringView tagName(QStringView html, qsizetype at)
{
    qsizetype start = at + 1;
    if (start < html.size() && html[start] == u'/')
        ++start;
    qsizetype end = start;
    while (end < html.size() && (isAsciiLetter(html[end]) || (html[end] >= u'0' && html[end] <= u'9')))
        ++end;
    return html.sliced(start, end - start);
}

// The character a reference such as "&amp;" or "&#x4E2D;" at `at` stands for,
// and its length; nullopt-like {0, 0} when it is none.
std::pair<char32_t, qsizetype> reference(QStringView html, qsizetype at)
{
    const qsizetype limit = std::min(html.size(), at + kLongestReference + 2);
    const qsizetype semicolon = html.first(limit).indexOf(u';', at + 1);
    if (semicolon < 0)
        return { 0, 0 };
    const QStringView name = html.sliced(at + 1, semicolon - at - 1);
    const qsizetype length = semicolon - at + 1;
    if (name.startsWith(u'#')) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return { 0, 0 };
        return { char32_t(code), length };
    }
    for (const auto &[known, character] : kNamedReferences) {
        if (name == QStringView(known))
            return { character, length };
    }
    return { 0, 0 };
}

} // namespace

bool isHtmlBlockName(QStringView name)
{
    return std::any_of(kBlockNames.begin(), kBlockNames.end(),
        [&](const char16_t *block) { return name.compare(QStringView(block), Qt::CaseInsensitive) == 0; });
}

QString plainTextOfHtml(QStringView html, HtmlBlocks blocks)
{
    QString text;
    text.reserve(html.size());
    for (qsizetype at = 0; at < html.size();) {
        const QChar c = html[at];
        if (c == u'<') {
            if (const qsizetype end = markupEnd(html, at); end >= 0) {
                if (blocks == HtmlBlocks::AsBlanks && isHtmlBlockName(tagName(html, at)))
                    text += u' ';
                at = end;
                continue;
            }
        } else if (c == u'&') {
            if (const auto [character, length] = reference(html, at); length > 0) {
                text += QStringView(QChar::fromUcs4(character));
                at += length;
                continue;
            }
        }
        text += c;
        ++at;
    }
    return text;
}
