// The web client's debug lines.

#include "net/netlog.h"

bool netDebugWanted()
{
    return netLog().isDebugEnabled() || qEnvironmentVariableIsSet("CORVANE_PROXY_DEBUG");
}

void netDebug(const QString &line)
{
    if (!netDebugWanted())
        return;
    // Written in the category even when only the shorthand asked for it.
    QMessageLogger(nullptr, 0, nullptr, netLog().categoryName()).debug().noquote() << logLine(line);
}
