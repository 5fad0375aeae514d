// A downloaded feed body, parsed for its first article.

#include "feeds/feedencoding.h"
#include "feeds/feedparser.h"
#include "fuzzcheck.h"
#include "textrules.h"

#include <QByteArrayView>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = fuzzBytes(data, size);
    const FeedParseResult result = parseLatestArticle(body);
    if (const auto *article = std::get_if<LatestArticle>(&result)) {
        // Only a body that decodes gives an article.
        FUZZ_CHECK(decodeFeedText(body, {}).has_value());
        FUZZ_CHECK(trimBlanks(article->title) == article->title);
        FUZZ_CHECK(trimBlanks(article->link) == article->link);
    }
    return 0;
}
