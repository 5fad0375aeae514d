#pragma once

// Finds the character encoding of a downloaded feed and turns its bytes into
// UTF-8 text ready for the XML parser. Kept apart from the parser so that the
// order of the clues can be read, tested and fuzzed on its own.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

struct FeedEncodingClues {
    // The answer's Content-Type header as it came, or empty.
    QByteArray contentType;
    // The blog's encoding as the service lists it; taken only when neither
    // the answer nor the feed names one.
    QByteArray blogEncoding;
};

// Where a text starts in the body it was cut from: the line breaks in the
// bytes passed over before it, and the bytes after the last of them. A parse
// error's line and column are moved by it, so that they count in the body as
// it was served, not in what was left of it.
struct TextOffset {
    qsizetype lineBreaks = 0;
    qsizetype columns = 0;

    // This offset moved on over `passedOver`, the next bytes left out.
    TextOffset after(QByteArrayView passedOver) const;
    // A line and column (both from 1) in the text, as they are in the body.
    qsizetype lineInBody(qsizetype line) const { return line + lineBreaks; }
    qsizetype columnInBody(qsizetype line, qsizetype column) const
    {
        return line == 1 ? column + columns : column;
    }
};

struct FeedText {
    QByteArray utf8; // the document, starting at its first markup (or blank)
    QByteArray encoding; // the name that decoded it, for messages and tests
    TextOffset start; // where it starts in the body: past the blanks dropped
};

// The clues in the order the XML media types give them (a byte-order mark,
// the answer's charset, the XML declaration's encoding), with two
// departures that keep feeds readable which servers and plugins label badly:
// a body that is UTF-8 throughout is read as UTF-8 whatever its labels say
// (no legacy text of any length passes for UTF-8 by accident, while UTF-8
// feeds with a wrong label are common), and when the answer's charset does
// not decode the body, the declaration's encoding is tried next. The blog's
// listed encoding is tried last, only when neither label is there.
//
// Each label is read as browsers read it (charsetlabels.h: tis-620 as
// windows-874, iso-8859-1 and us-ascii as windows-1252, euc-kr as
// windows-949, ...), then, when that does not decode the body, as the
// converter reads the name itself. gb2312 and gbk are read as GB18030, their
// superset, as browsers do.
//
// White space before the XML declaration (with a byte-order mark after it)
// is dropped; a leading byte-order mark never reaches the parser.
//
// nullopt when no clue decodes the whole body.
std::optional<FeedText> decodeFeedText(const QByteArray &body, const FeedEncodingClues &clues);
