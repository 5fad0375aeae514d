#pragma once

// A real proxy on 127.0.0.1 for tests, on a thread of its own, speaking what
// the client's users run: an HTTP forward proxy (requests in absolute form,
// answered by the proxy itself with a Reply), CONNECT tunnels and SOCKS 5
// (with or without user and password, the name resolved by the proxy or an
// address sent by the client), both tunnelling to a real server such as a
// LoopbackServer. It records what each client asked for, and can refuse,
// demand credentials or accept and then say nothing.
//
//     LoopbackProxy proxy;
//     ScopedEnv variable("http_proxy", proxy.address("http"));
//     ... client.get("http://feeds.example/rss") ...
//     QCOMPARE(proxy.requests().at(0).target, QByteArray("http://feeds.example/rss"));

#include "tests/support/loopbackserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <memory>
#include <optional>
#include <utility>

struct ProxiedRequest {
    int connection = 0; // 1 for the first connection the proxy accepted...
    QByteArray protocol; // "http" (a forwarded request), "connect" or "socks5"
    QByteArray head; // http, connect: the request as received, head and body
    // http: the request target as on the request line; connect: its
    // authority; socks5: the destination as sent, "name:port" or "ip:port"
    QByteArray target;
    bool socksSentName = false; // socks5: the client left the name to the proxy
    QByteArray proxyAuthorization; // http, connect: the header's value
    std::optional<std::pair<QByteArray, QByteArray>> socksLogin; // socks5: user and password sent
};

class LoopbackProxy {
public:
    struct Behaviour {
        // Set: an HTTP request without them gets 407, a SOCKS 5 client must
        // log in with them.
        std::optional<std::pair<QByteArray, QByteArray>> credentials;
        int refuseStatus = 0; // non-zero: CONNECT and forwarded requests get this status
        unsigned char socksReply = 0; // non-zero: the SOCKS 5 CONNECT is refused with this code
        bool silent = false; // accepts connections and never answers
        Reply forwardReply = Reply::ok("answered by the proxy", "text/plain");
    };

    LoopbackProxy(); // listening at once; throws std::runtime_error when it cannot
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy &) = delete;
    LoopbackProxy &operator=(const LoopbackProxy &) = delete;

    void setBehaviour(const Behaviour &behaviour);
    // A name only the proxy can resolve, to an IPv4 address; "localhost" is
    // 127.0.0.1 already. Tunnels to other names fail.
    void addName(const QByteArray &name, const QByteArray &address);

    quint16 port() const;
    // "<scheme>://[userInfo@]127.0.0.1:<port>"
    QByteArray address(const QByteArray &scheme, const QByteArray &userInfo = {}) const;

    QList<ProxiedRequest> requests() const;
    int connectionCount() const;

private:
    struct State;
    class Session;
    std::unique_ptr<State> m_state;
};
