/*
 * The target is parsed tolerantly, and only an http or https address with a host is passed on, to
 * the test opener if one is set, else to the desktop.
 */
#include "common/widgets/webaddress.h"

#include "platform/desktop.h"

namespace {

WebOpener &webOpener()
{
    static WebOpener opener;
    return opener;
}

bool isWebAddress(const QUrl &address)
{
    // The scheme is lowered first, so "HTTPS" passes as well.
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !address.host().isEmpty();
}

} // namespace

bool openWebAddress(const QString &target)
{
    const QUrl address(target, QUrl::TolerantMode);
    if (!isWebAddress(address))
        return false;
    if (const WebOpener &opener = webOpener())
        return opener(address);
    return platform::openWithDesktop(address);
}

void setWebOpenerForTesting(WebOpener opener)
{
    webOpener() = std::move(opener);
}
