#pragma once

// The XML feed formats, RSS 0.9x and 2.0, RSS 1.0 and Atom, read as a stream
// down to the fields of the newest entry.

#include "feeds/entryfields.h"
#include "feeds/feedencoding.h"
#include "feeds/feedparser.h"

#include <QByteArray>

#include <variant>

// The fields of the newest entry of a document already in UTF-8, each
// candidate link checked as it is met (feedlinks.h). FeedParseFailed, with
// the line and column where the parser stopped, when the document is not
// well-formed, or refused: more text than its length allows for after entity
// expansion, more than kDeepestNesting levels of elements, a reference to an
// entity whose text cannot be known. The line and column count from `start`,
// where the document begins in the body it came in.
std::variant<EntryFields, FeedParseFailed> readXmlFeed(
    const QByteArray &utf8, const FeedSource &source, TextOffset start);
