// Composing and reading the proxy handshakes: HTTP CONNECT and SOCKS 5.
#include "net/proxytunnel.h"

#include "common/base/overloaded.h"
#include "net/httprequest.h"

#include <array>

namespace {

// A proxy's answer to CONNECT is a status line and a few headers; one that
// keeps sending is not opening a tunnel.
constexpr qsizetype maxTunnelAnswerBytes = 64 * 1024;

// Wire values of SOCKS 5 and of its user and password exchange; the no-acceptable-method value is
// unsigned so it compares with the method byte read as unsigned char.
constexpr char socksVersion = 0x05;
constexpr char socksNoAuthentication = 0x00;
constexpr char socksUserPassword = 0x02;
constexpr unsigned char socksNoAcceptableMethod = 0xFF;
constexpr char socksConnect = 0x01;
constexpr char socksIPv4 = 0x01;
constexpr char socksName = 0x03;
constexpr char socksIPv6 = 0x04;
constexpr char userPasswordVersion = 0x01;

QByteArray basicCredentials(const std::pair<QByteArray, QByteArray> &credentials)
{
    // User and password are joined by a colon, then Base64: "a" and "b" give "Basic YTpi".
    return "Basic " + (credentials.first + ':' + credentials.second).toBase64();
}

// The end of the answer head, after its empty line; lines may end in a bare
// line feed.
qsizetype headLength(const QByteArray &received)
{
    // Whichever terminator comes first wins: "HTTP/1.1 200 OK\n\nX" gives 17, the length before
    // "X"; -1 means the head is not complete yet.
    const qsizetype crlf = received.indexOf("\r\n\r\n");
    const qsizetype lf = received.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

QString socksReplyText(unsigned char code)
{
    static constexpr std::array<const char *, 9> texts {
        "succeeded",
        "general SOCKS server failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    // Codes 0 to 8 have their text; anything above, such as 9, shows as "unknown reply 9".
    return code < texts.size() ? QString::fromLatin1(texts[code])
                               : QStringLiteral("unknown reply %1").arg(code);
}

// One step of the SOCKS handshakes: a whole message out, then the fixed-size
// head of the proxy's reply.
std::optional<QString> socksRoundTrip(
    ProxyStream &stream, const QByteArray &message, QByteArray &reply, std::size_t replySize)
{
    // A failed write returns its reason without waiting for a reply.
    if (auto problem = stream.write(message))
        return problem;
    return stream.readExactly(reply, replySize);
}

std::optional<QString> socksAuthenticate(ProxyStream &stream, const ProxyServer &proxy)
{
    // Called only when credentials are present and the proxy chose the user and password method.
    const QByteArray &user = proxy.credentials->first;
    const QByteArray &password = proxy.credentials->second;
    // Each length goes in a single byte, so neither part may pass 255 bytes.
    if (user.size() > 255 || password.size() > 255)
        return QStringLiteral("the user name or password for %1 is longer than SOCKS allows")
            .arg(QString::fromLatin1(proxy.shown()));
    QByteArray request;
    request += userPasswordVersion;
    request += static_cast<char>(user.size());
    request += user;
    request += static_cast<char>(password.size());
    request += password;
    QByteArray reply;
    if (auto problem = socksRoundTrip(stream, request, reply, 2))
        return problem;
    // The second byte is the status, 0 for success; the first, the exchange's version, is not
    // checked.
    if (reply.at(1) != 0)
        return QStringLiteral("%1 did not accept the user name and password")
            .arg(QString::fromLatin1(proxy.shown()));
    return std::nullopt;
}

QByteArray socksAddress(const SocksDestination &destination)
{
    QByteArray bytes;
    std::visit(overloaded {
                   [&](const QByteArray &name) {
                       bytes += socksName;
                       // One length byte precedes the name; openSocksTunnel has already turned
                       // away names over 255 bytes.
                       bytes += static_cast<char>(name.size());
                       bytes += name;
                   },
                   [&](const boost::asio::ip::address &address) {
                       if (address.is_v4()) {
                           // The address goes in network byte order, four bytes for IPv4 and
                           // sixteen for IPv6.
                           const auto octets = address.to_v4().to_bytes();
                           bytes += socksIPv4;
                           bytes.append(reinterpret_cast<const char *>(octets.data()),
                               static_cast<qsizetype>(octets.size()));
                       } else {
                           const auto octets = address.to_v6().to_bytes();
                           bytes += socksIPv6;
                           bytes.append(reinterpret_cast<const char *>(octets.data()),
                               static_cast<qsizetype>(octets.size()));
                       }
                   },
               },
        destination);
    return bytes;
}

} // namespace

std::string asProxyRequest(std::string request, const HttpAddress &address, const ProxyServer &proxy)
{
    // The target starts after the request line's first space; the scheme, "://" and the Host
    // header's value go in front of it, turning the origin-form path into an absolute address.
    const std::size_t targetStart = request.find(' ') + 1;
    const QByteArray absolute = address.scheme + "://" + hostHeaderValue(address);
    request.insert(targetStart, absolute.constData(), static_cast<std::size_t>(absolute.size()));
    if (proxy.credentials) {
        // The header goes in before the blank line that ends the head, so it opens with the line
        // break that ends the previous header.
        const std::size_t headEnd = request.find("\r\n\r\n");
        const QByteArray header = "\r\nProxy-Authorization: " + basicCredentials(*proxy.credentials);
        request.insert(headEnd, header.constData(), static_cast<std::size_t>(header.size()));
    }
    return request;
}

std::optional<QString> openHttpTunnel(
    ProxyStream &stream, const ProxyServer &proxy, const HttpAddress &address)
{
    const QByteArray authority = address.origin.hostAndPort();
    QByteArray request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (proxy.credentials)
        request += "Proxy-Authorization: " + basicCredentials(*proxy.credentials) + "\r\n";
    request += "\r\n";
    if (auto problem = stream.write(request))
        return problem;

    QByteArray received;
    qsizetype length = -1;
    // Reads until the head's blank line is in; the size test comes before each read, so a proxy
    // may overshoot the bound by one read before the answer is refused.
    while ((length = headLength(received)) < 0) {
        if (received.size() > maxTunnelAnswerBytes)
            return QStringLiteral("%1 sent an endless answer to CONNECT")
                .arg(QString::fromLatin1(proxy.shown()));
        if (auto problem = stream.readSome(received))
            return problem;
    }
    // "HTTP/1.1 200 ..."; the reason phrase is the proxy's and is not shown.
    const QByteArray statusLine = received.left(received.indexOf('\n')).trimmed();
    // The status is the second space-separated part; a line too short leaves parts.value(1) empty,
    // which is no number.
    const QList<QByteArray> parts = statusLine.split(' ');
    bool isNumber = false;
    const int status = parts.value(1).toInt(&isNumber);
    if (!statusLine.startsWith("HTTP/1.") || !isNumber)
        return QStringLiteral("%1 gave no HTTP answer to CONNECT").arg(QString::fromLatin1(proxy.shown()));
    // Any status outside 200 to 299, such as 407 for a proxy that wants credentials, refuses the
    // tunnel.
    if (status < 200 || status > 299)
        return QStringLiteral("%1 refused the tunnel to %2 with status %3")
            .arg(QString::fromLatin1(proxy.shown()), QString::fromLatin1(authority))
            .arg(status);
    // Nothing may come from the origin before our TLS hello; bytes here
    // would be lost to the handshake.
    if (received.size() > length)
        return QStringLiteral("%1 sent bytes ahead of the tunnel").arg(QString::fromLatin1(proxy.shown()));
    return std::nullopt;
}

std::optional<QString> openSocksTunnel(
    ProxyStream &stream, const ProxyServer &proxy, const SocksDestination &destination, quint16 port)
{
    const QString shown = QString::fromLatin1(proxy.shown());
    // A name needs its length in one byte, so one over 255 fails before anything is sent.
    if (const auto *name = std::get_if<QByteArray>(&destination); name && name->size() > 255)
        return QStringLiteral("the host name is too long for %1").arg(shown);

    QByteArray greeting;
    greeting += socksVersion;
    if (proxy.credentials) {
        // With credentials both no authentication and user and password are offered, else only no
        // authentication; the count byte comes first.
        greeting += char(2);
        greeting += socksNoAuthentication;
        greeting += socksUserPassword;
    } else {
        greeting += char(1);
        greeting += socksNoAuthentication;
    }
    QByteArray chosen;
    if (auto problem = socksRoundTrip(stream, greeting, chosen, 2))
        return problem;
    if (chosen.at(0) != socksVersion)
        return QStringLiteral("%1 does not speak SOCKS 5").arg(shown);
    const auto method = static_cast<unsigned char>(chosen.at(1));
    // The user and password method is taken only if credentials were offered; a proxy choosing it
    // otherwise falls to the last branch as a method not offered.
    if (method == socksUserPassword && proxy.credentials) {
        if (auto problem = socksAuthenticate(stream, proxy))
            return problem;
    } else if (method == socksNoAcceptableMethod) {
        return QStringLiteral("%1 accepts none of our ways to log in").arg(shown);
    } else if (method != static_cast<unsigned char>(socksNoAuthentication)) {
        return QStringLiteral("%1 chose a way to log in that was not offered").arg(shown);
    }

    QByteArray request;
    request += socksVersion;
    request += socksConnect;
    // The reserved byte is sent as zero.
    request += char(0);
    request += socksAddress(destination);
    // Port in network byte order: 443 goes out as 0x01 0xBB.
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);
    // Version, reply, reserved, address type, then the bound address and
    // port, which the client has no use for but must read off the stream.
    QByteArray reply;
    if (auto problem = socksRoundTrip(stream, request, reply, 4))
        return problem;
    if (reply.at(0) != socksVersion)
        return QStringLiteral("%1 gave no SOCKS 5 reply").arg(shown);
    if (const auto code = static_cast<unsigned char>(reply.at(1)); code != 0)
        return QStringLiteral("%1 refused the connection: %2").arg(shown, socksReplyText(code));
    std::size_t rest = 0;
    switch (reply.at(3)) {
    case socksIPv4:
        rest = 4 + 2;
        break;
    case socksIPv6:
        rest = 16 + 2;
        break;
    // A name comes after its length byte, read first: length 9 leaves 9 name bytes and 2 port
    // bytes, so rest is 11.
    case socksName: {
        QByteArray length;
        if (auto problem = stream.readExactly(length, 1))
            return problem;
        rest = static_cast<unsigned char>(length.at(0)) + 2u;
        break;
    }
    default:
        return QStringLiteral("%1 sent a reply of an unknown address type").arg(shown);
    }
    QByteArray bound;
    // The bound address and port are read and dropped; the result is readExactly's, nullopt when
    // the whole reply has been consumed.
    return stream.readExactly(bound, rest);
}
