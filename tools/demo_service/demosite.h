#pragma once

// Everything the service answers from: its data, its clock and the address it
// is reached at (which goes into the feed addresses it hands out).

#include "tools/demo_service/blogcatalog.h"
#include "tools/demo_service/refusedaccounts.h"
#include "tools/demo_service/updatecounter.h"

#include <string>

struct DemoSite {
    BlogCatalog catalog;
    RefusedAccounts refusedAccounts;
    UpdateCounter counter;
    std::string origin; // "http://127.0.0.1:PORT", no slash at the end
    // The blog whose feed is handed out over https, and where: "https://
    // localhost:PORT". No id (0) when the service speaks plain HTTP only.
    std::int32_t secureBlog = 0;
    std::string secureOrigin;
};
