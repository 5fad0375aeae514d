// A downloaded feed body, parsed for its first article, as the answer of a
// server that names no type and of one that names JSON.

#include "common/base/textrules.h"
#include "feeds/feedencoding.h"
#include "feeds/feedparser.h"
#include "fuzz/fuzzcheck.h"

#include <QByteArrayView>

namespace {

void checkArticle(const QByteArray &body, const FeedSource &source)
{
    const FeedParseResult result = parseLatestArticle(body, source);
    if (const auto *article = std::get_if<LatestArticle>(&result)) {
        // Only a body that decodes gives an article.
        FUZZ_CHECK(decodeFeedText(body, source.encoding).has_value());
        FUZZ_CHECK(trimBlanks(article->title) == article->title);
        FUZZ_CHECK(trimBlanks(article->link) == article->link);
        FUZZ_CHECK(article->title.size() <= 32768 && article->link.size() <= 32768);
        // No base to resolve against: every link is a web address as written.
        FUZZ_CHECK(article->link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || article->link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = fuzzBytes(data, size);
    checkArticle(body, {});
    FeedSource asJson;
    asJson.encoding.contentType = "application/feed+json";
    checkArticle(body, asJson);
    return 0;
}
