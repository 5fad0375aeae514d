#pragma once

// Putting text into the XML and HTML the service writes. Input is valid UTF-8
// (see percentDecode); characters that XML 1.0 does not allow at all (control
// characters other than tab and line breaks, U+FFFE, U+FFFF) become U+FFFD so
// that an odd account echoed back never makes the whole answer unreadable.

#include <string>
#include <string_view>

// Escapes & < > " and ' for element text and attribute values; HTML uses the same.
std::string escapeMarkup(std::string_view text);

// One CDATA section holding the text, or the escaped text where the text
// itself holds "]]>" and one section cannot carry it.
std::string cdataOrEscaped(std::string_view text);
