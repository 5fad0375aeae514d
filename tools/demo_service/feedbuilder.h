#pragma once

// A blog's RSS 2.0 feed: one channel, one item per article, newest first.

#include "blogcatalog.h"

#include <string>

// "{n}" in an article's title or link is replaced by the counter.
std::string buildFeed(const DemoBlog &blog, long long counter);

// The address of a blog's feed on this service.
std::string feedAddress(const std::string &origin, const DemoBlog &blog);
