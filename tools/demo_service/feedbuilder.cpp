/*
 * Renders a blog as an RSS 2.0 document by joining strings, escaping every text value through
 * element, and gives the address where a blog's feed is served.
 */
#include "tools/demo_service/feedbuilder.h"

#include "tools/demo_service/markup.h"

namespace {

std::string withCounter(std::string text, long long counter)
{
    static constexpr std::string_view placeholder = "{n}";
    const std::string number = std::to_string(counter);
    // The search resumes after the inserted number, so with counter 12, "Post {n} of {n}" becomes
    // "Post 12 of 12".
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + number.size()))
        text.replace(at, placeholder.size(), number);
    return text;
}

std::string element(std::string_view name, std::string_view text)
{
    return "<" + std::string(name) + ">" + escapeMarkup(text) + "</" + std::string(name) + ">";
}

} // namespace

std::string buildFeed(const DemoBlog &blog, long long counter)
{
    std::string feed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\">\n<channel>\n";
    feed += element("title", blog.name) + "\n";
    feed += element("link", "http://" + blog.domain + "/") + "\n";
    feed += element("description", blog.name) + "\n";
    // Only "cn" maps to zh-cn; every other language value is declared as en.
    feed += element("language", blog.language == "cn" ? "zh-cn" : "en") + "\n";
    for (const DemoArticle &article : blog.articles) {
        const std::string link = withCounter(article.link, counter);
        feed += "<item>\n";
        feed += element("title", withCounter(article.title, counter)) + "\n";
        feed += element("link", link) + "\n";
        // guid repeats the substituted link, so an article whose link holds {n} gets a new guid
        // for each counter value.
        feed += element("guid", link) + "\n";
        feed += "</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

std::string feedAddress(const DemoSite &site, const DemoBlog &blog)
{
    // secureBlog 0 means there is no https blog. Otherwise blog 57, if it is the secure one,
    // yields secureOrigin + "/feeds/57.xml".
    const bool secure = site.secureBlog != 0 && blog.id == site.secureBlog;
    return (secure ? site.secureOrigin : site.origin) + "/feeds/" + std::to_string(blog.id) + ".xml";
}
