#pragma once

// An entry's title or text as the plain text a note shows, by the way the feed
// wrote it.

#include "feeds/entryfields.h"

#include <QString>

// The whole text, trimmed: html reduced to plain text, base64 decoded when
// it is base64 of UTF-8 text (else shown as it stands), anything else as
// written. This is how a title reads.
QString plainTextOf(const EntryText &text);

// A title made of an entry's text, for an entry that has none: markup
// dropped, references resolved, every run of blanks one space, and cut on a
// character boundary with "…" when it is longer than kMadeTitleLength
// characters. Empty when the text holds nothing to show (or is base64).
QString titleMadeOf(const EntryText &text);

constexpr qsizetype kMadeTitleLength = 80;
