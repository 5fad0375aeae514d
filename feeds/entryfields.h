#pragma once

// What a format reader hands back of a feed's newest entry: its title and its
// text as the feed writes them, and its first link that can lead a note,
// already resolved. The rules that turn these into the note's title live in
// one place (feedparser.cpp), whatever the format.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

// How a piece of an entry's text is written.
enum class TextKind : quint8 { Plain, Html, Base64 };

struct EntryText {
    std::string utf8;
    TextKind kind = TextKind::Plain;
    // Only the start of a longer text was kept (kEntryTextBytes).
    bool cut = false;
};

struct EntryFields {
    std::optional<EntryText> title;
    // The entry's text, best first (a summary before the full content): a
    // title is made of it when the entry has none.
    std::vector<EntryText> texts;
    // The entry's usable link (entrychoice.h): an http or https address.
    std::optional<QString> link;
};

// Of an entry's text only the start can end up in a title; a reader keeps at
// most this many bytes of it, however long the text is.
constexpr qsizetype kEntryTextBytes = 64 * 1024;

// Elements or JSON values nested deeper than this are no feed: the readers
// refuse the document rather than keep a stack for every level of it.
constexpr qsizetype kDeepestNesting = 1000;
