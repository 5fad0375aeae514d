// Finding and normalising an answer's head; see answerhead.h.

#include "net/answerhead.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::size_t> answerHeadEnd(std::string_view received)
{
    // Each line feed is checked for an empty line right after it, in either ending. For "HTTP/1.1
    // 200 OK\r\n\r\n" the feed at 16 is followed by "\r\n", so 19 is returned, the whole text.
    for (std::size_t lineFeed = received.find('\n'); lineFeed != std::string_view::npos;
         lineFeed = received.find('\n', lineFeed + 1)) {
        if (received.substr(lineFeed + 1, 1) == "\n")
            return lineFeed + 2;
        if (received.substr(lineFeed + 1, 2) == "\r\n")
            return lineFeed + 3;
    }
    return std::nullopt;
}

std::string normaliseAnswerHead(std::string_view head)
{
    std::string out;
    out.reserve(head.size() + 64);
    bool firstLine = true;
    while (!head.empty()) {
        const std::size_t lineFeed = head.find('\n');
        std::string_view line = head.substr(0, lineFeed);
        // A last line without a line feed takes the rest of head and still gets a CRLF below.
        head.remove_prefix(lineFeed == std::string_view::npos ? head.size() : lineFeed + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out += line;
        // This applies to the first line only. In "HTTP/1.1 200" the blank is at 8 and the code at
        // 9 to 11, and the added blank leaves an empty reason.
        if (firstLine && line.size() == 12 && line.starts_with("HTTP/") && line[8] == ' ' && isDigit(line[9])
            && isDigit(line[10]) && isDigit(line[11]))
            out += ' ';
        out += "\r\n";
        firstLine = false;
    }
    return out;
}
