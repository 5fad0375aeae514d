// The answer-head normaliser on any bytes a server may send. Where a head
// ends is found, the normalised head must be made of CRLF-ended lines and end
// in its own empty line, the first one; normalising it again must change nothing; and a head
// that Beast reads as it came must come out unchanged, so that the
// normaliser only ever turns lenient heads into strict ones. Beast then reads
// the result or refuses it; either way without a crash.

#include "fuzz/fuzzcheck.h"
#include "net/answerhead.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <string>
#include <string_view>

namespace {

namespace http = boost::beast::http;

bool beastReadsHead(std::string_view head)
{
    http::response_parser<http::empty_body> parser;
    parser.header_limit(64 * 1024);
    parser.skip(true);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(head.data(), head.size()), error);
    return !error && parser.is_header_done();
}

// Every line ends in CRLF; a lone CR inside a line is left for Beast to judge.
bool everyLineFeedFollowsACarriageReturn(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view received(reinterpret_cast<const char *>(data), size);
    const std::optional<std::size_t> end = answerHeadEnd(received);
    if (!end)
        return 0;
    FUZZ_CHECK(*end <= received.size());
    const std::string_view head = received.substr(0, *end);
    FUZZ_CHECK(head.ends_with("\n\n") || head.ends_with("\n\r\n"));

    const std::string normalised = normaliseAnswerHead(head);
    FUZZ_CHECK(normalised.ends_with("\r\n\r\n"));
    FUZZ_CHECK(everyLineFeedFollowsACarriageReturn(normalised));
    // The head ends where it ended: nothing of the body is taken into it.
    FUZZ_CHECK(answerHeadEnd(normalised) == normalised.size());
    FUZZ_CHECK(normaliseAnswerHead(normalised) == normalised);
    if (beastReadsHead(head))
        FUZZ_CHECK(normalised == head);
    beastReadsHead(normalised);
    return 0;
}
