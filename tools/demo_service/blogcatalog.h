#pragma once

// The blogs the demo service hands out, read once from blogs.xml in the data
// folder and kept in the order of their ids.

#include <cstdint>
#include <string>
#include <vector>

struct DemoArticle {
    std::string title;
    std::string link;
};

struct DemoBlog {
    std::int32_t id = 0;
    std::string name;
    std::string domain;
    std::string language;
    std::vector<DemoArticle> articles; // newest first
};

class BlogCatalog {
public:
    // Throws std::runtime_error naming the file and the fault when the file
    // cannot be read, is not well-formed, or holds no usable blog.
    static BlogCatalog load(const std::string &path);

    // The first blog whose id is greater than the position, else the first
    // blog: the service walks round its list, one blog per request.
    const DemoBlog &nextAfter(std::int32_t position) const;

    // The blog with that id, or nullptr.
    const DemoBlog *find(std::int32_t id) const;

    const std::vector<DemoBlog> &blogs() const { return m_blogs; }

private:
    std::vector<DemoBlog> m_blogs; // sorted by id, never empty once loaded
};
