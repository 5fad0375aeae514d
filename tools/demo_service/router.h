#pragma once

// Which page a request gets: the service script, the feedback page, a feed,
// or "not found". Kept apart from the connection handling so that the
// answers do not depend on how the bytes arrive.

#include "tools/demo_service/demosite.h"

#include <string>
#include <string_view>

struct DemoReply {
    unsigned status = 200;
    std::string contentType;
    std::string body;
};

DemoReply routeRequest(
    std::string_view method, std::string_view target, std::string_view body, const DemoSite &site);

// A bare page for failures that happen before a request could be routed.
DemoReply plainReply(unsigned status, std::string_view text);
