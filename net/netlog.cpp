// The web client's logging category and its debug lines.

#include "net/netlog.h"

namespace {

// A line stays one line in a journal: a long address or reason is cut.
constexpr qsizetype maxLineLength = 500;

} // namespace

const QLoggingCategory &netLog()
{
    // Warnings and information by default; debug lines when asked for.
    static const QLoggingCategory category("corvane.net", QtInfoMsg);
    return category;
}

bool netDebugWanted()
{
    return netLog().isDebugEnabled() || qEnvironmentVariableIsSet("CORVANE_PROXY_DEBUG");
}

void netDebug(const QString &line)
{
    if (!netDebugWanted())
        return;
    QString shown = line;
    shown.replace(u'\n', u' ').replace(u'\r', u' ');
    if (shown.size() > maxLineLength)
        shown = shown.left(maxLineLength) + QStringLiteral("...");
    // Written in the category even when only the shorthand asked for it.
    QMessageLogger(nullptr, 0, nullptr, netLog().categoryName()).debug().noquote() << shown;
}
