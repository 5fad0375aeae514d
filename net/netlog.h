#pragma once

// The web client's debug lines, in the category "corvane.net"
// (common/base/diagnostics.h), switched as any Qt program's categories are
// (QT_LOGGING_RULES="corvane.net.debug=true"). They say what the client
// decided (the proxy, a redirection, the desktop's answer); they name sites
// and proxies without credentials, and are cut to a bounded length. The
// older CORVANE_PROXY_DEBUG=1 switches them on too.

#include "common/base/diagnostics.h"

#include <QString>

// Whether debug lines are wanted, by the category's rules or the shorthand.
bool netDebugWanted();

// One debug line in the category, cut when long; nothing when not wanted.
void netDebug(const QString &line);
