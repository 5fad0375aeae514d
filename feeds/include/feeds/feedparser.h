#pragma once

// Picks the newest article out of a downloaded feed. A pure function on the
// body bytes, so that the feed reader, the benchmark and the fuzz target all
// run exactly the same code.

#include <QByteArray>
#include <QString>

#include <variant>

struct LatestArticle {
    QString title;
    QString link;
};

struct FeedParseFailed {};

using FeedParseResult = std::variant<LatestArticle, FeedParseFailed>;

// The title and link are the trimmed text content of the first
// channel/item/title and the first channel/item/link below the document
// element, each taken independently, in document order; only elements in no
// namespace match. The body must be UTF-8 throughout (one bad sequence and
// nothing is read; a leading byte-order mark is fine) and the whole document
// well-formed XML. The charset of the answer and the encoding named in the
// XML declaration play no part.
FeedParseResult parseLatestArticle(const QByteArray &body);
