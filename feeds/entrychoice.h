#pragma once

// The entry a note is made of, chosen by one rule for every format.

#include <QString>

#include <optional>
#include <utility>

// A note's title and link must describe the same article, so both come from
// one entry: the first in document order with a usable link, one that
// webLinkOf (feedlinks.h) gives: an http or https address, never empty. An
// entry before it without one is passed over, title and all; until one
// turns up the first entry stands, linkless, and with none the feed fails as
// any feed without a link does.
//
// A reader offers each entry as it ends, with the first of its candidate
// links that is usable; `Entry` is whatever the reader keeps of an entry.
template <typename Entry> class EntryChoice {
public:
    void offer(Entry &&entry, std::optional<QString> usableLink)
    {
        if (m_entry && (m_link || !usableLink))
            return;
        m_entry = std::move(entry);
        m_link = std::move(usableLink);
    }

    // An entry with a usable link is chosen: nothing after it can change
    // the note.
    bool settled() const { return m_link.has_value(); }

    const std::optional<Entry> &entry() const { return m_entry; }
    const std::optional<QString> &link() const { return m_link; }

private:
    std::optional<Entry> m_entry;
    std::optional<QString> m_link;
};
