// Resolution of relative links against a page's address, on the client's
// own address rules, and user info taken out.

#include "net/addressresolution.h"

#include "net/httpaddress.h"

#include "common/base/userinfo.h"

std::optional<QString> resolveAddressAgainst(const QString &base, const QString &reference)
{
    const std::optional<HttpAddress> baseAddress = readHttpAddress(base);
    if (!baseAddress)
        return std::nullopt;
    const std::optional<HttpAddress> resolved = resolveHttpAddress(*baseAddress, reference);
    if (!resolved)
        return std::nullopt;
    // A request never carries a fragment, so the client's addresses drop
    // it; a link to a place in a page keeps it.
    QString text = QString::fromUtf8(resolved->text());
    const qsizetype hash = reference.indexOf(u'#');
    if (hash >= 0)
        text += QString::fromUtf8(cleanAddressText(reference.sliced(hash)));
    return text;
}

std::optional<QString> addressWithoutUserInfo(const QString &address)
{
    const std::optional<HttpAddress> read = readHttpAddress(address);
    if (!read)
        return std::nullopt;
    // The address as the client reads it, its user info taken off by the
    // rule the log lines follow. The scheme ends at the first colon.
    const QString text = QString::fromUtf8(read->text());
    const AuthorityInText authority = authorityAfterScheme(text, read->scheme.size());
    return QString(text).remove(authority.begin, authority.userInfoEnd - authority.begin);
}
