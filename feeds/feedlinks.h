#pragma once

// Which links may lead a note, and how a relative one is resolved: the rule
// every format's reader applies to each candidate link of an entry.

#include "feeds/feedparser.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

// An http or https address, in any case of the scheme.
bool isWebAddress(QStringView text);

// The link a note carries for a candidate as the feed writes it (blanks and
// control characters around it dropped): kept exactly as written when it has
// a scheme, else resolved against the xml:base values in force (outermost
// first) and finally the feed's own address. nullopt unless the result is a
// web address: a tag:, urn:, mailto: or javascript: link, or a relative one
// with nothing to resolve against, can never be opened from a note.
std::optional<QString> webLinkOf(
    const std::string &written, const std::vector<std::string> &bases, const FeedSource &source);
