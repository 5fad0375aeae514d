// Choosing the proxy for a request: the environment as curl reads it, then the
// desktop's settings.
#include "net/proxychoice.h"

#include "net/netlog.h"
#include "net/numericaddress.h"
#include "net/origin.h"

#include <QtGlobal>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include <algorithm>
#include <array>

namespace ip = boost::asio::ip;
using boost::system::error_code;

namespace {

// curl's default for a proxy address without a port, whatever its kind.
constexpr int defaultProxyPort = 1080;

// An IP address or CIDR range entry against an IP host.
bool addressEntryCovers(QByteArray entry, const ip::address &host)
{
    // A bracketed IPv6 entry loses its brackets but keeps any range, so "[fd00::]/8" becomes
    // "fd00::/8"; an entry with no closing bracket covers nothing.
    if (entry.startsWith('[')) {
        const qsizetype close = entry.indexOf(']');
        if (close < 0)
            return false;
        entry = entry.mid(1, close - 1) + entry.mid(close + 1);
    }
    const qsizetype slash = entry.indexOf('/');
    // The address part is everything before the slash, or the whole entry; an entry that is not
    // numeric covers no IP host.
    const std::optional<ip::address> base = numericAddress(slash < 0 ? entry : entry.left(slash));
    if (!base)
        return false;
    // Without a prefix length the entry covers only the identical address; addresses of different
    // families never compare equal.
    if (slash < 0)
        return *base == host;
    bool isNumber = false;
    // The prefix length must be a plain non-negative number; "/x" or "/-1" rejects the entry.
    const int bits = entry.mid(slash + 1).toInt(&isNumber);
    if (!isNumber || bits < 0)
        return false;
    error_code error;
    if (base->is_v4() && host.is_v4()) {
        if (bits > 32)
            return false;
        const ip::network_v4 range(base->to_v4(), static_cast<unsigned short>(bits));
        return range.canonical()
            == ip::network_v4(host.to_v4(), static_cast<unsigned short>(bits)).canonical();
    }
    if (base->is_v6() && host.is_v6()) {
        if (bits > 128)
            return false;
        const ip::network_v6 range(base->to_v6(), static_cast<unsigned short>(bits));
        return range.canonical()
            == ip::network_v6(host.to_v6(), static_cast<unsigned short>(bits)).canonical();
    }
    // An IPv4 range never covers an IPv6 host, nor the other way round.
    return false;
}

bool nameEntryCovers(QByteArray entry, const QByteArray &host)
{
    // Dots at either end are dropped, so ".a.b" and "a.b." both read as "a.b"; an entry of dots
    // alone covers nothing.
    while (entry.startsWith('.'))
        entry.remove(0, 1);
    while (entry.endsWith('.'))
        entry.chop(1);
    if (entry.isEmpty())
        return false;
    entry = entry.toLower();
    // The host must equal the entry or end in a dot followed by it: "a.b" covers "x.a.b" but not
    // "xa.b".
    return host == entry || host.endsWith('.' + entry);
}

std::optional<QByteArray> firstSet(const EnvironmentLookup &environment,
    std::initializer_list<const char *> names, QByteArray *source = nullptr)
{
    // Names are tried in the given order; the first one set, even to an empty value, wins and its
    // name goes to source.
    for (const char *name : names) {
        if (std::optional<QByteArray> value = environment(name)) {
            if (source)
                *source = name;
            return value;
        }
    }
    return std::nullopt;
}

// libproxy names a SOCKS proxy of unknown version "socks"; desktops mean
// SOCKS 5 by it, and browsers let such a proxy resolve names, which users of
// a filtered network's name service need.
std::optional<ProxyServer> readDesktopEntry(const QString &entry)
{
    QByteArray text = entry.trimmed().toUtf8();
    if (text.startsWith("socks://"))
        text.replace(0, 5, "socks5h");
    return readProxyAddress(text);
}

// The kind of a desktop entry for a message: its scheme only, since the rest
// may hold a password.
QString unspokenKind(const QString &entry)
{
    const QString trimmed = entry.trimmed();
    const qsizetype colon = trimmed.indexOf(u"://");
    QString scheme = colon > 0 ? trimmed.left(colon).toLower() : QStringLiteral("no scheme");
    const bool plain = std::all_of(scheme.cbegin(), scheme.cend(),
        [](QChar c) { return c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'; });
    // A scheme with any other character, or longer than 20, is shown only as "unreadable", so the
    // message carries no free text from the entry.
    if (!plain || scheme.size() > 20)
        scheme = QStringLiteral("unreadable");
    return scheme;
}

} // namespace

QByteArray ProxyServer::shown() const
{
    static constexpr std::array<const char *, 3> schemes { "http", "socks5", "socks5h" };
    // The array is indexed by Kind, so its order must follow the enum's: Http, Socks5,
    // Socks5Hostname. Going through Origin brackets an IPv6 host and always writes the port.
    return Origin { schemes[static_cast<std::size_t>(kind)], host, port }.text();
}

std::optional<ProxyServer> readProxyAddress(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    const QByteArray withScheme = trimmed.contains("://") ? trimmed : "http://" + trimmed;
    const QUrl url(QString::fromUtf8(withScheme), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;

    ProxyServer proxy;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http")
        proxy.kind = ProxyServer::Kind::Http;
    else if (scheme == u"socks5")
        proxy.kind = ProxyServer::Kind::Socks5;
    else if (scheme == u"socks5h")
        proxy.kind = ProxyServer::Kind::Socks5Hostname;
    else
        return std::nullopt;
    proxy.host = url.host(QUrl::FullyEncoded).toLatin1().toLower();
    // The default 1080 applies to every kind, an http proxy included.
    proxy.port = static_cast<quint16>(url.port(defaultProxyPort));
    // Credentials exist when either part is non-empty; "user@p" gives the user with an empty
    // password.
    if (!url.userName().isEmpty() || !url.password().isEmpty()) {
        proxy.credentials = std::pair { url.userName(QUrl::FullyDecoded).toUtf8(),
            url.password(QUrl::FullyDecoded).toUtf8() };
    }
    return proxy;
}

bool noProxyCovers(const QByteArray &list, const QByteArray &hostText)
{
    // The host is compared lower-case without trailing dots, so "Example.COM." is matched as
    // "example.com".
    QByteArray host = hostText.toLower();
    while (host.endsWith('.'))
        host.chop(1);
    // A numeric host is matched only against address and range entries, a name only against name
    // entries.
    const std::optional<ip::address> hostAddress = numericAddress(host);

    QByteArray separated = list;
    // Blanks and tabs turn into commas, so "a.b c.d,,e" yields a.b, c.d and e once the empty piece
    // is skipped.
    separated.replace(' ', ',').replace('\t', ',');
    for (const QByteArray &rawEntry : separated.split(',')) {
        const QByteArray entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        if (entry == "*")
            return true;
        if (hostAddress ? addressEntryCovers(entry, *hostAddress) : nameEntryCovers(entry, host))
            return true;
    }
    return false;
}

ProxyDecision chooseProxy(
    const HttpAddress &address, const EnvironmentLookup &environment, const DesktopProxyLookup &desktop)
{
    const QByteArray host = address.host();
    // no_proxy is read before NO_PROXY, and the exemption is worked out once for both the variable
    // and the desktop branches.
    const bool exempt = [&] {
        const std::optional<QByteArray> list = firstSet(environment, { "no_proxy", "NO_PROXY" });
        return list && noProxyCovers(*list, host);
    }();

    QByteArray source;
    const std::optional<QByteArray> variable = address.usesTls()
        ? firstSet(environment, { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" }, &source)
        : firstSet(environment, { "http_proxy", "all_proxy", "ALL_PROXY" }, &source);
    if (variable) {
        // A variable set to blanks means direct even before no_proxy is consulted; the source
        // still names the variable.
        if (variable->trimmed().isEmpty())
            return { DirectRoute {}, source };
        if (exempt)
            return { DirectRoute {}, "no_proxy" };
        if (std::optional<ProxyServer> proxy = readProxyAddress(*variable))
            return { std::move(*proxy), source };
        // An unreadable value fails the request instead of going direct; the message names the
        // variable but never its value.
        return { UnusableProxy {
                     QStringLiteral("the proxy address in %1 is not an http, socks5 or socks5h address")
                         .arg(QString::fromLatin1(source)) },
            source };
    }
    if (exempt)
        return { DirectRoute {}, "no_proxy" };

    // The desktop sees the whole address (a PAC script may choose by path),
    // but never the user info.
    QUrl asked = address.url();
    asked.setUserInfo({});
    const DesktopProxyAnswer answer = desktop(asked);
    // A desktop that cannot answer makes the choice unusable, carrying the desktop's own reason.
    if (const auto *silent = std::get_if<DesktopProxiesUnknown>(&answer))
        return { UnusableProxy { silent->reason }, "desktop" };
    const auto *entries = std::get_if<QStringList>(&answer);
    // A proxy we cannot speak is passed over for a later one we can, but it
    // never turns into a direct connection: the desktop named a proxy, so
    // the user meant this address not to be reached directly.
    std::optional<QString> unspoken;
    for (const QString &entry : *entries) {
        const bool direct = entry.trimmed().startsWith(u"direct://");
        if (!direct) {
            if (std::optional<ProxyServer> proxy = readDesktopEntry(entry))
                return { std::move(*proxy), "desktop" };
            if (!unspoken)
                unspoken = unspokenKind(entry);
            continue;
        }
        if (!unspoken)
            return { DirectRoute {}, "desktop" };
        break;
    }
    if (unspoken)
        return { UnusableProxy { QStringLiteral("the desktop's proxy settings name a %1 proxy, which this "
                                                "client does not speak")
                                     .arg(*unspoken) },
            "desktop" };
    // Only an empty list gets here: every non-empty one either returns in the loop or records an
    // unspoken proxy.
    return { DirectRoute {}, "none" };
}

ProxyDecision chooseSystemProxy(const HttpAddress &address, DesktopProxySettings &desktop)
{
    // qgetenv gives an empty array both for an unset and for an empty variable, so the set test
    // keeps nullopt and "" apart as EnvironmentLookup requires.
    const auto environment = [](const char *name) -> std::optional<QByteArray> {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    };
    ProxyDecision decision = chooseProxy(
        address, environment, [&desktop](const QUrl &asked) { return desktop.proxiesFor(asked); });
    // The route text is built only when debug lines are wanted.
    if (netDebugWanted()) {
        const QByteArray route = std::visit(
            [](const auto &choice) -> QByteArray {
                using Choice = std::decay_t<decltype(choice)>;
                // shown() leaves out the credentials; only their presence is said.
                if constexpr (std::is_same_v<Choice, ProxyServer>)
                    return choice.shown() + (choice.credentials ? " with credentials" : "");
                else if constexpr (std::is_same_v<Choice, DirectRoute>)
                    return "direct";
                else
                    return "no route: " + choice.reason.toUtf8();
            },
            decision.choice);
        netDebug(QStringLiteral("corvane proxy: %1 via %2 (chosen by %3)")
                     .arg(QString::fromLatin1(address.origin.text()), QString::fromUtf8(route),
                         QString::fromUtf8(decision.source)));
    }
    return decision;
}
