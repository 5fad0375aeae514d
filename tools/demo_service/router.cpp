/*
 * Splits the target into path and query, then picks an answer by method and path. Every request
 * that matches no rule, including other methods, gets a plain 404. Feeds are looked up by the
 * numeric id in the path.
 */
#include "tools/demo_service/router.h"

#include "tools/demo_service/feedbackpage.h"
#include "tools/demo_service/feedbuilder.h"
#include "tools/demo_service/serviceanswers.h"
#include "tools/demo_service/servicetexts.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view xmlType = "text/xml; charset=utf-8";
constexpr std::string_view htmlType = "text/html; charset=utf-8";
constexpr std::string_view feedType = "application/rss+xml; charset=utf-8";

constexpr std::string_view feedPrefix = "/feeds/";
constexpr std::string_view feedSuffix = ".xml";

// "/feeds/<id>.xml" gives the id; any other path gives nothing.
std::optional<std::int32_t> feedIdOf(std::string_view path)
{
    // The length check rejects "/feeds/.xml", which has an empty id.
    if (!path.starts_with(feedPrefix) || !path.ends_with(feedSuffix)
        || path.size() <= feedPrefix.size() + feedSuffix.size())
        return std::nullopt;
    const std::string_view digits
        = path.substr(feedPrefix.size(), path.size() - feedPrefix.size() - feedSuffix.size());
    std::int32_t id = 0;
    // The whole id must parse. "12a", "+5" and ids beyond int32 give nothing. "-3" parses, and the
    // catalog lookup then decides.
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || stop != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

DemoReply reply(std::string_view contentType, std::string body)
{
    return DemoReply { 200, std::string(contentType), std::move(body) };
}

} // namespace

DemoReply plainReply(unsigned status, std::string_view text)
{
    return DemoReply { status, "text/plain; charset=utf-8", std::string(text) + "\n" };
}

DemoReply routeRequest(
    std::string_view method, std::string_view target, std::string_view body, const DemoSite &site)
{
    // With no '?', substr(0, npos) keeps the whole target as the path, and the query stays empty.
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query
        = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    if (method == "POST" && path == "/corvane/main.php")
        return reply(xmlType, answerServicePost(body, site));
    if (method == "GET" && path == "/corvane/feedback.php")
        return reply(htmlType, buildFeedbackPage(query));
    if (method == "GET") {
        // A well-formed id that the catalog does not know falls through to the 404 below, just
        // like an unrelated path.
        if (const auto id = feedIdOf(path)) {
            if (const DemoBlog *blog = site.catalog.find(*id))
                return reply(feedType, buildFeed(*blog, site.counter.current()));
        }
    }
    return plainReply(404, ServiceText::notFound);
}
