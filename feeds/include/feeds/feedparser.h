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

struct FeedParseFailed {
    // Why, for the log: the decoding that failed, or the syntax error with
    // its line and column, or the field that is missing or too long.
    QString reason;
};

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
// not decode or is not a well-formed document (XML, or for a JSON Feed a
// JSON object).
struct ArticleFields {
    std::optional<QString> title;
    std::optional<QString> link;
};
std::optional<ArticleFields> parseArticleFields(const QByteArray &body, const FeedSource &source = {});

// Both fields of parseArticleFields, or FeedParseFailed when either is
// missing or longer than a note can carry (32768 characters), or the body
// is none of the documents below.
//
// Formats: a JSON Feed by a body that opens with "{" (after blanks and a
// byte-order mark) or, for a body that does not open as XML, by the
// Content-Type application/feed+json or application/json; XML by the
// document element:
// - rdf:RDF (RSS 1.0, and RSS 0.90 in its own namespace): the item
//   children of the document element;
// - feed in the Atom 1.0 or 0.3 namespace, or in none (as Atom's drafts
//   wrote it): the entries, a title by its type (html reduced to plain
//   text, xhtml as its text content);
// - anything else, RSS 0.9x/2.0: the channel/item elements below the
//   document element. Elements in no namespace match, and those in the
//   namespace of an rss document element that has one. In RSS 0.9x (by its
//   version or its Netscape DOCTYPE, whose character entities are known
//   without fetching it) an item beside the channel counts too.
// - JSON Feed: the objects of items.
//
// Title and link come from one entry, the first in document order that has
// a usable link: an entry before it without one is passed over, title and
// all. When no entry has one, the first entry stands without a link.
//
// An entry's link is its first candidate that is an http(s) address once
// resolved (an empty one is no link and gives way to the next): RSS's link
// element, then the item's Atom links, then its guid when a permalink; Atom's alternate links
// (or links with no rel), text/html and untyped ones before other types,
// then the entry's id; JSON's url, then external_url. A link with a scheme
// stays as written; a relative one is resolved against the xml:base in
// force, else the feed's address.
//
// An entry without a title (a JSON Feed's empty title counts as none) gets
// one made of its text (RSS's description, Atom's summary or else its
// content, JSON's content_text, content_html or summary): markup dropped,
// blanks collapsed, cut at 80 characters with "…"; with no text, its link.
// The bytes are decoded by decodeFeedText.
FeedParseResult parseLatestArticle(const QByteArray &body, const FeedSource &source = {});
