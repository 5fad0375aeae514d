// Titles as text, and titles made of an entry's text.

#include "feeds/entrytext.h"

#include "common/base/textrules.h"
#include "feeds/htmltext.h"

#include <QByteArrayView>
#include <QTextBoundaryFinder>

namespace {

// The bytes up to the last whole UTF-8 sequence: a reader may have cut the
// text at its byte limit in the middle of a character.
QByteArrayView wholeCharacters(const std::string &utf8)
{
    QByteArrayView bytes(utf8.data(), qsizetype(utf8.size()));
    qsizetype lead = bytes.size();
    while (
        lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80 && bytes.size() - lead < 3)
        --lead;
    if (lead == 0)
        return bytes;
    const unsigned char first = static_cast<unsigned char>(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return lead - 1 + length > bytes.size() ? bytes.first(lead - 1) : bytes;
}

// Html cut short may end inside a tag or a reference, which is no text.
QString withoutCutMarkup(QString html)
{
    const qsizetype tag = html.lastIndexOf(u'<');
    if (tag >= 0 && html.indexOf(u'>', tag) < 0)
        html.truncate(tag);
    const qsizetype reference = html.lastIndexOf(u'&');
    if (reference >= html.size() - 12 && reference >= 0 && html.indexOf(u';', reference) < 0)
        html.truncate(reference);
    return html;
}

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20 || c.isSpace();
}

QString collapsedBlanks(QStringView text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    bool blankBefore = true; // no blank at the start
    for (const QChar c : text) {
        if (isBlank(c)) {
            if (!blankBefore)
                collapsed += u' ';
            blankBefore = true;
            continue;
        }
        collapsed += c;
        blankBefore = false;
    }
    if (collapsed.endsWith(u' '))
        collapsed.chop(1);
    return collapsed;
}

// Cut where a reader sees a character end (never inside a surrogate pair or
// between a letter and its combining marks), leaving room for the ellipsis.
QString shortened(const QString &text)
{
    if (text.size() <= kMadeTitleLength)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(kMadeTitleLength - 1);
    qsizetype cut = graphemes.isAtBoundary() ? graphemes.position() : graphemes.toPreviousBoundary();
    if (cut <= 0) {
        // One cluster longer than a title (a letter under dozens of marks):
        // at least never half a surrogate pair.
        cut = kMadeTitleLength - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return trimBlanks(text.first(cut)) + QChar(0x2026);
}

} // namespace

QString plainTextOf(const EntryText &text)
{
    switch (text.kind) {
    case TextKind::Html:
        return trimBlanks(plainTextOfHtml(QString::fromUtf8(text.utf8)));
    case TextKind::Base64: {
        // Text that is no base64 of UTF-8 text is shown as it stands.
        QByteArray encoded(text.utf8.data(), qsizetype(text.utf8.size()));
        encoded.removeIf([](char c) { return static_cast<unsigned char>(c) <= 0x20; });
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && QByteArrayView(*decoded).isValidUtf8())
            return trimBlanks(QString::fromUtf8(*decoded));
        break;
    }
    case TextKind::Plain:
        break;
    }
    return trimBlanks(QString::fromUtf8(text.utf8));
}

QString titleMadeOf(const EntryText &text)
{
    const QString written = QString::fromUtf8(wholeCharacters(text.utf8));
    switch (text.kind) {
    case TextKind::Html:
        return shortened(collapsedBlanks(
            plainTextOfHtml(text.cut ? withoutCutMarkup(written) : written, HtmlBlocks::AsBlanks)));
    case TextKind::Plain:
        return shortened(collapsedBlanks(written));
    case TextKind::Base64:
        break;
    }
    return {};
}
