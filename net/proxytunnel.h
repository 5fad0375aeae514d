#pragma once

// The proxy's side of a connection: the absolute-form request that an HTTP
// proxy forwards, the CONNECT tunnel it opens for https, and the SOCKS 5
// handshake (with user and password when the proxy address has them). The
// bytes are composed and read here; the bounded waits on the socket are the
// connection's.

#include "net/httpaddress.h"
#include "net/proxychoice.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

// What the handshakes need of the connection: whole writes and reads, each
// bounded by the connect limit. Each returns the reason on failure.
class ProxyStream {
public:
    virtual ~ProxyStream() = default;
    virtual std::optional<QString> write(const QByteArray &bytes) = 0;
    virtual std::optional<QString> readExactly(QByteArray &into, std::size_t count) = 0;
    virtual std::optional<QString> readSome(QByteArray &into) = 0;
};

// The request as an HTTP proxy takes it: the request line names the whole
// address (absolute form), and Proxy-Authorization carries the credentials
// when there are any. Every other byte stays as composed.
std::string asProxyRequest(std::string request, const HttpAddress &address, const ProxyServer &proxy);

// Asks an HTTP proxy for a tunnel to the address's host and port and reads
// its answer; only a 2xx opens it.
std::optional<QString> openHttpTunnel(
    ProxyStream &stream, const ProxyServer &proxy, const HttpAddress &address);

// The SOCKS 5 handshake and CONNECT to the address's port, at the name
// (socks5h) or at the address the client found for it (socks5).
using SocksDestination = std::variant<QByteArray, boost::asio::ip::address>;
std::optional<QString> openSocksTunnel(
    ProxyStream &stream, const ProxyServer &proxy, const SocksDestination &destination, quint16 port);
