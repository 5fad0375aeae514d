/*
 * Reads an address's scheme, ASCII host and port through QUrl, lower-casing both texts and filling
 * a missing port from the scheme. The written forms build on one another: text wraps hostAndPort,
 * which wraps hostInAddress.
 */
#include "net/origin.h"

namespace {

constexpr int defaultHttpPort = 80;
constexpr int defaultHttpsPort = 443;

int defaultPortOf(const QByteArray &scheme)
{
    // Any scheme but https, unknown ones included, falls back to port 80.
    return scheme == "https" ? defaultHttpsPort : defaultHttpPort;
}

} // namespace

Origin Origin::of(const QUrl &address)
{
    Origin origin;
    origin.scheme = address.scheme().toLatin1().toLower();
    origin.host = address.host(QUrl::FullyEncoded).toLatin1().toLower();
    origin.port = static_cast<quint16>(address.port(defaultPortOf(origin.scheme)));
    return origin;
}

bool Origin::hasDefaultPort() const
{
    return port == defaultPortOf(scheme);
}

QByteArray Origin::hostInAddress() const
{
    return host.contains(':') ? '[' + host + ']' : host;
}

QByteArray Origin::hostAndPort() const
{
    return hostInAddress() + ':' + QByteArray::number(port);
}

QByteArray Origin::text() const
{
    return scheme + "://" + hostAndPort();
}
