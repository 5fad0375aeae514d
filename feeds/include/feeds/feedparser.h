#pragma once

// Picks the newest article out of a downloaded feed. A pure function on the
// body bytes and what the download knew of them, so that the feed reader,
// the benchmark and the fuzz target all run exactly the same code.

#include "feeds/feedencoding.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct LatestArticle {
    QString title;
    QString link;
};

struct FeedParseFailed { };

using FeedParseResult = std::variant<LatestArticle, FeedParseFailed>;

// Resolves a relative reference against an absolute base address; nullopt
// when the base is no address it can resolve against. Supplied by the
// caller, so that links resolve by the same rule as the client's redirects.
using LinkResolver = std::function<std::optional<QString>(const QString &base, const QString &reference)>;

// What the download knew of the body besides its bytes.
struct FeedSource {
    FeedEncodingClues encoding;
    // The address that gave the body, after redirects: the base of relative
    // links where the feed names none with xml:base.
    QString address;
    // Without one, a relative link fails the parse.
    LinkResolver resolveLink;
};

// The newest article's title and link, each on its own: nullopt where the
// feed gives none by the rules below. nullopt as a whole when the body does
// not decode or is not well-formed XML.
struct ArticleFields {
    std::optional<QString> title;
    std::optional<QString> link;
};
std::optional<ArticleFields> parseArticleFields(const QByteArray &body, const FeedSource &source = {});

// Both fields of parseArticleFields, or FeedParseFailed when either is
// missing or longer than a note can carry (32768 characters).
//
// Formats, by the document element:
// - rdf:RDF (RSS 1.0, and RSS 0.90 in its own namespace): the title and
//   link of the first item child of the document element;
// - an Atom 1.0 or 0.3 feed: the first entry, its title by its type (html
//   reduced to plain text, xhtml as its text content) and the href of its
//   first link with rel="alternate" or no rel;
// - anything else, RSS 0.9x/2.0: the trimmed text content of the first
//   channel/item/title and the first channel/item/link below the document
//   element, each taken independently, in document order, only elements in
//   no namespace matching; when no item has a link, the first item's guid
//   stands in if it is a permalink holding a web address.
// Title and link are trimmed. A link with a scheme stays as written; a
// relative one is resolved against the xml:base in force, else the feed's
// address. An empty RSS link stays empty. The bytes are decoded by
// decodeFeedText, and the whole document must be well-formed XML.
FeedParseResult parseLatestArticle(const QByteArray &body, const FeedSource &source = {});
