#pragma once

// The baseline the JSON Feed reader is measured against: the body read into
// a whole document tree by Qt's JSON reader, then the first item's title and
// url picked out of it, as the feed reader did before it read JSON Feeds in
// one pass.

#include "feeds/feedparser.h"

FeedParseResult parseJsonFeedWithDocument(const QByteArray &body);
