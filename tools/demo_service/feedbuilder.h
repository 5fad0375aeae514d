#pragma once

// A blog's RSS 2.0 feed: one channel, one item per article, newest first.

#include "tools/demo_service/blogcatalog.h"
#include "tools/demo_service/demosite.h"

#include <string>

// "{n}" in an article's title or link is replaced by the counter.
std::string buildFeed(const DemoBlog &blog, long long counter);

// The address of a blog's feed on this service: over https for the one
// blog the site serves that way, plain HTTP for the others.
std::string feedAddress(const DemoSite &site, const DemoBlog &blog);
