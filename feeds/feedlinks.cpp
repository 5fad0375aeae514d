// The links a note may carry, and relative links resolved.

#include "feeds/feedlinks.h"

#include "common/base/textrules.h"

namespace {

bool hasScheme(QStringView reference)
{
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto isAlpha = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (reference.isEmpty() || !isAlpha(reference[0]))
        return false;
    for (const QChar c : reference.sliced(1)) {
        if (c == u':')
            return true;
        if (!isAlpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

// A link with a scheme stays as the feed wrote it; a relative one resolves
// against the innermost xml:base, itself resolved against the ones around
// it and finally against the feed's own address.
std::optional<QString> resolved(
    const QString &written, const std::vector<std::string> &bases, const FeedSource &source)
{
    if (hasScheme(written))
        return written;
    std::optional<QString> base;
    if (!source.address.isEmpty())
        base = source.address;
    const auto resolve = [&](const QString &reference) -> std::optional<QString> {
        if (!base || !source.resolveLink)
            return std::nullopt;
        return source.resolveLink(*base, reference);
    };
    for (const std::string &value : bases) {
        const QString xmlBase = trimBlanks(QString::fromUtf8(value));
        base = hasScheme(xmlBase) ? std::optional<QString>(xmlBase) : resolve(xmlBase);
    }
    return resolve(written);
}

} // namespace

bool isWebAddress(QStringView text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<QString> webLinkOf(
    const std::string &written, const std::vector<std::string> &bases, const FeedSource &source)
{
    const QString link = trimBlanks(QString::fromUtf8(written));
    if (link.isEmpty())
        return std::nullopt;
    std::optional<QString> result = resolved(link, bases, source);
    if (!result || !isWebAddress(*result))
        return std::nullopt;
    return result;
}
