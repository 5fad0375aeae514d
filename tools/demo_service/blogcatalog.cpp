/*
 * Reads a catalog XML file into blogs and throws std::runtime_error prefixed with the path on any
 * fault. load walks the root element's blog children through readBlog, then sorts them by id and
 * rejects repeated ids. This lets nextAfter binary-search the sorted list and wrap round to the
 * first blog.
 */
#include "tools/demo_service/blogcatalog.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <stdexcept>

namespace {

[[noreturn]] void failLoading(const std::string &path, const QString &reason)
{
    throw std::runtime_error(path + ": " + reason.toStdString());
}

// Fails on a missing id attribute, a non-numeric one, or one outside int, since toInt then leaves
// ok false.
std::int32_t readBlogId(const QXmlStreamReader &xml, const std::string &path)
{
    bool ok = false;
    const int id = xml.attributes().value(QStringLiteral("id")).toInt(&ok);
    if (!ok)
        failLoading(path, QStringLiteral("blog without a whole-number id on line %1").arg(xml.lineNumber()));
    return id;
}

DemoBlog readBlog(QXmlStreamReader &xml, const std::string &path)
{
    DemoBlog blog;
    blog.id = readBlogId(xml, path);
    // The blog element's own attributes must be read before readNextStartElement moves the reader
    // onto a child, after which attributes() describes that child.
    blog.language = xml.attributes().value(QStringLiteral("language")).toString().toStdString();
    blog.domain = xml.attributes().value(QStringLiteral("domain")).toString().toStdString();
    while (xml.readNextStartElement()) {
        if (xml.name() == QStringLiteral("name")) {
            blog.name = xml.readElementText().trimmed().toStdString();
        } else if (xml.name() == QStringLiteral("article")) {
            DemoArticle article;
            // Read before readElementText, which moves the reader past the article element.
            article.link = xml.attributes().value(QStringLiteral("link")).toString().toStdString();
            article.title = xml.readElementText().trimmed().toStdString();
            blog.articles.push_back(std::move(article));
        } else {
            // Unknown children are skipped whole, so their text never reaches the name or the
            // articles.
            xml.skipCurrentElement();
        }
    }
    if (blog.name.empty() || blog.language.empty() || blog.domain.empty() || blog.articles.empty())
        failLoading(
            path, QStringLiteral("blog %1 needs a name, a language, a domain and an article").arg(blog.id));
    return blog;
}

} // namespace

BlogCatalog BlogCatalog::load(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        failLoading(path, file.errorString());

    BlogCatalog catalog;
    QXmlStreamReader xml(&file);
    // Enters the root element, whatever its name is.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QStringLiteral("blog"))
                catalog.m_blogs.push_back(readBlog(xml, path));
            else
                xml.skipCurrentElement();
        }
    }
    // A malformed document ends the loops early, so the error is checked after them.
    if (xml.hasError())
        failLoading(path, QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (catalog.m_blogs.empty())
        failLoading(path, QStringLiteral("no blog in the file"));

    auto byId = [](const DemoBlog &a, const DemoBlog &b) { return a.id < b.id; };
    std::sort(catalog.m_blogs.begin(), catalog.m_blogs.end(), byId);
    // After sorting, equal ids sit side by side: ids 3, 7, 7 fail, naming id 7.
    const auto twin = std::adjacent_find(catalog.m_blogs.begin(), catalog.m_blogs.end(),
        [](const DemoBlog &a, const DemoBlog &b) { return a.id == b.id; });
    if (twin != catalog.m_blogs.end())
        failLoading(path, QStringLiteral("id %1 is used twice").arg(twin->id));
    return catalog;
}

const DemoBlog &BlogCatalog::nextAfter(std::int32_t position) const
{
    const auto next = std::upper_bound(m_blogs.begin(), m_blogs.end(), position,
        [](std::int32_t value, const DemoBlog &blog) { return value < blog.id; });
    // With ids 3, 7, 9, position 7 gives 9, position 0 gives 3, and position 9 wraps to 3. front()
    // relies on load never returning an empty catalog.
    return next == m_blogs.end() ? m_blogs.front() : *next;
}

const DemoBlog *BlogCatalog::find(std::int32_t id) const
{
    const auto found
        = std::find_if(m_blogs.begin(), m_blogs.end(), [id](const DemoBlog &b) { return b.id == id; });
    return found == m_blogs.end() ? nullptr : &*found;
}
