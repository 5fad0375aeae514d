#pragma once

// The web client's diagnostics: the logging category "corvane.net",
// switched as any Qt program's categories are
// (QT_LOGGING_RULES="corvane.net.debug=true"). Its debug lines say what the
// client decided (the proxy, a redirection, the desktop's answer); they name
// sites and proxies without credentials, and are cut to a bounded length.
// The older CORVANE_PROXY_DEBUG=1 switches them on too.

#include <QLoggingCategory>
#include <QString>

const QLoggingCategory &netLog();

// Whether debug lines are wanted, by the category's rules or the shorthand.
bool netDebugWanted();

// One debug line in the category, cut when long; nothing when not wanted.
void netDebug(const QString &line);
