#pragma once

// Which proxy, if any, a request goes through. The environment is read the
// way curl reads it, so that corvane goes where every command-line tool on the
// machine goes; without a proxy variable, the desktop's own settings decide.

#include "net/desktopproxies.h"
#include "net/httpaddress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

struct ProxyServer {
    enum class Kind {
        Http, // absolute-form requests for http, CONNECT for https
        Socks5, // the client resolves the origin's name and sends its address
        Socks5Hostname, // the proxy resolves the origin's name
    };
    Kind kind = Kind::Http;
    QByteArray host; // lower case; an IPv6 address without brackets
    quint16 port = 0;
    // Taken from the address's user info, percent escapes decoded.
    std::optional<std::pair<QByteArray, QByteArray>> credentials;

    // scheme://host:port, never the credentials: this is what messages show.
    QByteArray shown() const;
    bool operator==(const ProxyServer &) const = default;
};

struct DirectRoute { };

// A proxy was asked for but its address cannot be used. The request fails
// rather than go out directly where the user meant it not to.
struct UnusableProxy {
    QString reason; // without the address, which may hold a password
};

using ProxyChoice = std::variant<DirectRoute, ProxyServer, UnusableProxy>;

struct ProxyDecision {
    ProxyChoice choice;
    QByteArray source; // the variable that decided, "desktop" or "none"
};

// nullopt for a variable that is not set; a set but empty one is "".
using EnvironmentLookup = std::function<std::optional<QByteArray>(const char *name)>;
// The desktop's proxies for an address, in the order to try ("direct://",
// "http://host:port", ...); empty when it has none.
using DesktopProxyLookup = std::function<DesktopProxyAnswer(const QUrl &address)>;

// A proxy address as curl reads it: http:// when no scheme is written, port
// 1080 when none is; http, socks5 and socks5h are spoken. nullopt for any
// other scheme or an address without a host.
std::optional<ProxyServer> readProxyAddress(const QByteArray &text);

// Whether a no_proxy list (commas or blanks between entries) exempts the
// host: "*", a name that equals the host or is a domain suffix of it ("a.b"
// and ".a.b" both cover "x.a.b"), an IP address, or a CIDR range.
bool noProxyCovers(const QByteArray &list, const QByteArray &host);

// In order: the scheme's variable (http_proxy for http, lower case only;
// https_proxy then HTTPS_PROXY for https), then all_proxy, ALL_PROXY. The
// first that is set decides, an empty one meaning no proxy; no_proxy (else
// NO_PROXY) exempts hosts from it. When none is set and no_proxy does not
// exempt the host, the desktop's list decides: its first entry that we
// speak, or direct when it says so first. A proxy we do not speak before
// the list says direct, or ends, makes the choice unusable: the request
// fails rather than go out directly. So does a desktop that gives no answer.
ProxyDecision chooseProxy(
    const HttpAddress &address, const EnvironmentLookup &environment, const DesktopProxyLookup &desktop);

// chooseProxy with the process's environment and the desktop's settings as
// this client asks them. Each choice is a debug line of corvane.net
// (netlog.h), without credentials.
ProxyDecision chooseSystemProxy(const HttpAddress &address, DesktopProxySettings &desktop);
