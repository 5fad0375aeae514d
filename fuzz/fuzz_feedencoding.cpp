// A feed body's encoding found from its clues and its bytes turned into UTF-8.
// The input's first line is the answer's Content-Type, the second the blog's
// listed encoding, the rest the body; any name may reach iconv as long as it
// is a plain one.

#include "feeds/feedencoding.h"
#include "fuzz/fuzzcheck.h"

#include <QByteArrayView>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const qsizetype firstEnd = input.indexOf('\n');
    const qsizetype secondEnd = firstEnd < 0 ? -1 : input.indexOf('\n', firstEnd + 1);
    FeedEncodingClues clues;
    clues.contentType = firstEnd < 0 ? input : input.left(firstEnd);
    clues.blogEncoding = secondEnd < 0 ? QByteArray() : input.mid(firstEnd + 1, secondEnd - firstEnd - 1);
    const QByteArray body = secondEnd < 0 ? QByteArray() : input.mid(secondEnd + 1);

    const std::optional<FeedText> text = decodeFeedText(body, clues);
    if (!text)
        return 0;
    // What reaches the XML parser is UTF-8, and a body that is UTF-8
    // already comes through unchanged but for its mark or what stood before
    // its declaration.
    FUZZ_CHECK(QByteArrayView(text->utf8).isValidUtf8());
    FUZZ_CHECK(!text->encoding.contains('/'));
    if (text->encoding == "utf-8")
        FUZZ_CHECK(body.endsWith(text->utf8));
    if (body.startsWith("\xEF\xBB\xBF") && QByteArrayView(body).sliced(3).isValidUtf8())
        FUZZ_CHECK(text->utf8 == body.sliced(3));
    return 0;
}
