#pragma once

// The baseline the streaming parser is measured against: what a DOM parser
// with path selection does with a feed. The whole body decoded into one
// string, a document tree built from it, then the first channel/item/title
// and channel/item/link picked out of the tree.

#include "feeds/feedparser.h"

FeedParseResult parseLatestArticleWithDom(const QByteArray &body);
