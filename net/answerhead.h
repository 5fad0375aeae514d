#pragma once

// An answer's head as it comes off the wire, before Beast reads it: where it
// ends, and the lenient forms curl and browsers accept brought into the shape
// RFC 9112 writes, which is the one Beast reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The length of the answer head at the start of received, up to and
// including the empty line that ends it, when it is all there. Lines may end
// in CRLF or in a bare LF.
std::optional<std::size_t> answerHeadEnd(std::string_view received);

// A bare LF ends a line like CRLF, and a status line without a reason phrase
// ("HTTP/1.1 200") gets the blank that precedes the empty reason; nothing
// else is touched, so Beast still judges everything else.
std::string normaliseAnswerHead(std::string_view head);
