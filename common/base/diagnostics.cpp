// The logging categories and the rule for a log line's text.

#include "common/base/diagnostics.h"

#include "common/base/userinfo.h"

#include <algorithm>

// Warnings and information by default; debug lines when asked for.
Q_LOGGING_CATEGORY(netLog, "corvane.net", QtInfoMsg)
Q_LOGGING_CATEGORY(feedsLog, "corvane.feeds", QtInfoMsg)
Q_LOGGING_CATEGORY(serviceLog, "corvane.service", QtInfoMsg)
Q_LOGGING_CATEGORY(workerLog, "corvane.worker", QtInfoMsg)
Q_LOGGING_CATEGORY(notesLog, "corvane.notes", QtInfoMsg)
Q_LOGGING_CATEGORY(handoverLog, "corvane.handover", QtInfoMsg)

namespace {

bool isSchemeCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'-' || c == u'.';
}

} // namespace

QString withoutCredentials(const QString &text)
{
    // One pass: each colon that ends a scheme is followed by its authority,
    // whose user info goes by the one rule for addresses. The scan goes on
    // after the authority, so a megabyte of text costs one look at each
    // character, not one per colon.
    QString shown;
    qsizetype copied = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(u':', at)) >= 0) {
        if (at == 0 || !isSchemeCharacter(text[at - 1])) {
            ++at;
            continue;
        }
        const AuthorityInText authority = authorityAfterScheme(text, at);
        if (authority.hasUserInfo()) {
            shown += QStringView(text).sliced(copied, authority.begin - copied);
            copied = authority.userInfoEnd;
        }
        at = std::max(authority.end, at + 1);
    }
    if (copied == 0)
        return text;
    shown += QStringView(text).sliced(copied);
    return shown;
}

QString logLine(const QString &text)
{
    QString shown = withoutCredentials(text);
    // Control characters from a server's answer could end the line or
    // steer a terminal; each becomes a blank.
    for (QChar &c : shown) {
        if (c < u' ' || c == u'\x7f' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    if (shown.size() <= maxLogLineLength)
        return shown;
    // Never half a character: a cut between a surrogate pair's halves would
    // leave a byte sequence no journal can show.
    qsizetype cut = maxLogLineLength;
    if (shown[cut - 1].isHighSurrogate())
        --cut;
    return shown.left(cut) + QStringLiteral("...");
}
