#pragma once

// JSON Feed (jsonfeed.org, versions 1 and 1.1) down to the fields of its
// newest entry.

#include "feeds/entryfields.h"
#include "feeds/feedencoding.h"
#include "feeds/feedparser.h"

#include <QByteArrayView>

#include <variant>

// The fields of a JSON Feed already in UTF-8, read from the first item that
// has a url or else an external_url a note can carry: its title, that link,
// and its content_text, content_html and summary; the first item, linkless,
// when none has one. FeedParseFailed (with the line and column of a syntax
// error) when the text is not a JSON object, or nests deeper than
// kDeepestNesting levels. The line and column count from `start`, where the
// text begins in the body it came in.
std::variant<EntryFields, FeedParseFailed> readJsonFeed(
    QByteArrayView utf8, const FeedSource &source, TextOffset start);
