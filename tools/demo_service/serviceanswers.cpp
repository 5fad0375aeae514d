/*
 * Answers the service script's posts. The form body is parsed into fields, the action field picks
 * the account check or the next-blog answer, and every answer is one XML result document. Both
 * actions refuse the same accounts through refusalOf. Any missing or malformed field gives the
 * bad-parameters error.
 */
#include "tools/demo_service/serviceanswers.h"

#include "tools/demo_service/feedbuilder.h"
#include "tools/demo_service/formfields.h"
#include "tools/demo_service/markup.h"
#include "tools/demo_service/servicetexts.h"

#include <charconv>
#include <optional>

namespace {

std::string resultDocument(const std::string &content)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><result>" + content + "</result>";
}

std::string errorAnswer(std::string_view message)
{
    return resultDocument("<error>" + escapeMarkup(message) + "</error>");
}

// The reason to refuse an account, or nothing when it is welcome.
std::optional<std::string_view> refusalOf(const std::string &account, const DemoSite &site)
{
    // A field that is present but empty counts as an unknown account, not as bad parameters.
    if (account.empty())
        return ServiceText::accountMissing;
    if (site.refusedAccounts.count(account) != 0)
        return ServiceText::accountDisabled;
    return std::nullopt;
}

// Negative numbers are accepted. Empty text, signs other than '-', trailing characters and values
// outside int32 give nothing.
std::optional<std::int32_t> parsePosition(const std::string &text)
{
    std::int32_t value = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::string accountAnswer(const FormFields &fields, const DemoSite &site)
{
    // Only an absent field is bad parameters here. An empty value reaches refusalOf.
    const std::optional<std::string> account = fieldValue(fields, "account");
    if (!account)
        return errorAnswer(ServiceText::badParameters);
    if (const auto refusal = refusalOf(*account, site))
        return errorAnswer(*refusal);
    const std::string message
        = std::string(ServiceText::welcomeBefore) + *account + std::string(ServiceText::welcomeAfter);
    // The account is echoed inside the message, so markup characters in it come out as entities.
    return resultDocument("<message>" + escapeMarkup(message) + "</message>");
}

std::string nextBlogAnswer(const FormFields &fields, const DemoSite &site)
{
    const std::optional<std::string> account = fieldValue(fields, "account");
    const std::optional<std::string> positionText = fieldValue(fields, "position");
    // A position that is present but does not parse is treated like an absent one.
    const std::optional<std::int32_t> position = positionText ? parsePosition(*positionText) : std::nullopt;
    if (!account || !position)
        return errorAnswer(ServiceText::badParameters);
    if (const auto refusal = refusalOf(*account, site))
        return errorAnswer(*refusal);

    const DemoBlog &blog = site.catalog.nextAfter(*position);
    std::string content = "<blog>";
    // Only the name uses CDATA. The other text fields go through escapeMarkup, and the id is a
    // plain number.
    content += "<name>" + cdataOrEscaped(blog.name) + "</name>";
    content += "<id>" + std::to_string(blog.id) + "</id>";
    content += "<domain>" + escapeMarkup(blog.domain) + "</domain>";
    content += "<language>" + escapeMarkup(blog.language) + "</language>";
    content += "<encode>utf-8</encode>";
    content += "<rss_url>" + escapeMarkup(feedAddress(site, blog)) + "</rss_url>";
    content += "</blog>";
    return resultDocument(content);
}

} // namespace

std::string answerServicePost(std::string_view formBody, const DemoSite &site)
{
    const FormFields fields = parseFormFields(formBody);
    const std::optional<std::string> action = fieldValue(fields, "action");
    // A missing action is nullopt, which compares unequal to both strings and so ends as bad
    // parameters.
    if (action == "account")
        return accountAnswer(fields, site);
    if (action == "get")
        return nextBlogAnswer(fields, site);
    return errorAnswer(ServiceText::badParameters);
}
