// The test proxy: HTTP forwarding, CONNECT and SOCKS 5 on one port.
#include "tests/support/loopbackproxy.h"

#include "tests/support/loopbacklistener.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

// The largest request head the proxy waits for without finding its blank line; past it the
// connection is closed instead of read further.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// Splits on '\n' only, so each line keeps its '\r', which trimmed() removes: "Content-Length:
// 12\r" gives "12". Names match without regard to case, the first matching line wins, and a
// missing header gives an empty value.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Only a 407 carries a Basic challenge, so a client that sent no or wrong credentials can answer
// it with Proxy-Authorization on a new request.
Reply refusal(int status)
{
    HeaderList headers;
    if (status == 407)
        headers.append(
            std::pair<QByteArray, QByteArray> { "Proxy-Authenticate", "Basic realm=\"test proxy\"" });
    return Reply::response(status, "refused by the proxy", headers);
}

} // namespace

// Shared by the test's thread and the proxy's thread: `mutex` guards behaviour, names, requests
// and connections, while `sessions` and the listener's acceptor are touched on the proxy's thread
// only. acceptSessions reaches `mutex`, `connections` and `sessions` by these names.
struct LoopbackProxy::State : LoopbackListener {
    std::vector<std::weak_ptr<Session>> sessions; // the proxy's thread only

    mutable std::mutex mutex;
    Behaviour behaviour;
    // Keys are lower case; "localhost" is listed so it resolves without asking the system, and any
    // other name must be added with addName or already be a numeric address.
    QMap<QByteArray, QByteArray> names { { "localhost", "127.0.0.1" } };
    QList<ProxiedRequest> requests;
    int connections = 0;

    void record(const ProxiedRequest &request)
    {
        std::lock_guard lock(mutex);
        requests.append(request);
    }
    // Returns a copy, so a session keeps the behaviour it started with even when setBehaviour
    // changes it later.
    Behaviour current() const
    {
        std::lock_guard lock(mutex);
        return behaviour;
    }
    // The endpoint for a host the proxy resolves itself.
    std::optional<tcp::endpoint> endpointFor(const QByteArray &host, quint16 port) const
    {
        std::lock_guard lock(mutex);
        error_code error;
        const auto numeric = asio::ip::make_address(names.value(host.toLower(), host).toStdString(), error);
        if (error)
            return std::nullopt;
        return tcp::endpoint(numeric, port);
    }
};

// One per client connection. Each pending handler holds a shared_from_this reference, so the
// session lives exactly as long as some read, write or connect is outstanding; State keeps only a
// weak one. All its methods run on the proxy's thread.
class LoopbackProxy::Session : public std::enable_shared_from_this<Session> {
public:
    Session(State &state, tcp::socket socket, int id) : m_state(state), m_client(std::move(socket)), m_id(id)
    {
    }

    void start()
    {
        // The behaviour is taken once here; the whole connection follows it.
        m_behaviour = m_state.current();
        // A silent proxy reads and drops everything and never answers, until the client closes or
        // the proxy goes away.
        if (m_behaviour.silent) {
            discardUntilClosed();
            return;
        }
        // A first byte of 5 is the SOCKS version; anything else is taken as the start of an HTTP
        // request.
        need(1, [this] {
            if (m_received.at(0) == 0x05)
                socksGreeting();
            else
                httpRequest();
        });
    }

    // Errors are ignored so close() may run more than once; closing cancels pending operations,
    // whose handlers then see an error and call close() again harmlessly.
    void close()
    {
        error_code ignored;
        m_client.shutdown(tcp::socket::shutdown_both, ignored);
        m_client.close(ignored);
        m_upstream.shutdown(tcp::socket::shutdown_both, ignored);
        m_upstream.close(ignored);
    }

private:
    // Reads until m_received holds at least count bytes, then goes on.
    void need(qsizetype count, std::function<void()> next)
    {
        // Bytes already held, such as a pipelined request left over from the last one, are used
        // before reading more. Reads come in chunks of up to 16 KiB; a read error closes the
        // session and `next` never runs.
        if (m_received.size() >= count) {
            next();
            return;
        }
        m_client.async_read_some(asio::buffer(m_chunk),
            [self = shared_from_this(), count, next = std::move(next)](
                const error_code &error, std::size_t read) {
                if (error) {
                    self->close();
                    return;
                }
                self->m_received.append(self->m_chunk.data(), static_cast<qsizetype>(read));
                self->need(count, next);
            });
    }

    void send(const QByteArray &bytes, std::function<void()> next)
    {
        // The bytes are copied into a shared buffer held by the handler, since async_write needs
        // them until it completes.
        auto kept = std::make_shared<QByteArray>(bytes);
        asio::async_write(m_client, asio::buffer(kept->constData(), static_cast<std::size_t>(kept->size())),
            [self = shared_from_this(), kept, next = std::move(next)](const error_code &error, std::size_t) {
                if (error)
                    self->close();
                else
                    next();
            });
    }

    void sendAndClose(const QByteArray &bytes)
    {
        send(bytes, [self = shared_from_this()] {
            error_code ignored;
            // Shutting the send side first lets the client read the reply through to end of stream
            // before the socket closes.
            self->m_client.shutdown(tcp::socket::shutdown_send, ignored);
            self->close();
        });
    }

    void discardUntilClosed()
    {
        m_client.async_read_some(
            asio::buffer(m_chunk), [self = shared_from_this()](const error_code &error, std::size_t) {
                if (error)
                    self->close();
                else
                    self->discardUntilClosed();
            });
    }

    // ---- HTTP: forwarding and CONNECT ----

    void httpRequest()
    {
        // Called again each time more bytes arrive: need(size + 1) waits for at least one more
        // byte before looking for the head's end again.
        const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_received.size() > maxHeadBytes) {
                close();
                return;
            }
            need(m_received.size() + 1, [this] { httpRequest(); });
            return;
        }
        const QByteArray head = m_received.left(headEnd + 4);
        // Head plus body: a 120-byte head with "Content-Length: 30" gives 150; without the header,
        // toLongLong of an empty value gives 0.
        const qsizetype total = head.size() + headerValue(head, "Content-Length").toLongLong();
        if (m_received.size() < total) {
            need(total, [this] { httpRequest(); });
            return;
        }
        ProxiedRequest request;
        request.connection = m_id;
        request.head = m_received.left(total);
        // Only this request's bytes are removed, so a pipelined next request stays in m_received
        // for the next call.
        m_received.remove(0, total);
        // The request line split on spaces: "CONNECT example:443 HTTP/1.1" gives the method and
        // then the target.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const bool isConnect = requestLine.value(0) == "CONNECT";
        request.protocol = isConnect ? "connect" : "http";
        request.target = requestLine.value(1);
        request.proxyAuthorization = headerValue(head, "Proxy-Authorization");
        // Recorded before any check, so refused attempts also appear in requests().
        m_state.record(request);

        if (m_behaviour.credentials) {
            // User "a" and password "b" give "Basic YTpi".
            const QByteArray expected = "Basic "
                + (m_behaviour.credentials->first + ':' + m_behaviour.credentials->second).toBase64();
            if (request.proxyAuthorization != expected) {
                sendAndClose(refusal(407).bytes);
                return;
            }
        }
        // Applies once credentials, if any, have been accepted.
        if (m_behaviour.refuseStatus != 0) {
            sendAndClose(refusal(m_behaviour.refuseStatus).bytes);
            return;
        }
        // Plain forwarding contacts no upstream: the configured reply is sent, and KeepOpen waits
        // for the next request on the same connection, otherwise the proxy ends the connection
        // after it.
        if (!isConnect) {
            const Reply reply = m_behaviour.forwardReply;
            send(reply.bytes, [this, reply] {
                if (reply.ending == Reply::Ending::KeepOpen)
                    httpRequest();
                else
                    sendAndClose({});
            });
            return;
        }
        // Split at the last colon so a bracketed IPv6 target works: "[::1]:8080" gives host "::1"
        // and port 8080.
        const qsizetype colon = request.target.lastIndexOf(':');
        QByteArray host = request.target.left(colon);
        if (host.startsWith('['))
            host = host.mid(1, host.size() - 2);
        const auto endpoint = m_state.endpointFor(host, request.target.mid(colon + 1).toUShort());
        if (!endpoint) {
            sendAndClose(refusal(502).bytes);
            return;
        }
        // The 200 goes out only once the upstream connection is made; an unknown host or a failed
        // connect answers 502 instead.
        openUpstream(*endpoint, [this](bool connected) {
            if (!connected) {
                sendAndClose(refusal(502).bytes);
                return;
            }
            send("HTTP/1.1 200 Connection established\r\n\r\n", [this] { relay(); });
        });
    }

    // ---- SOCKS 5 ----

    void socksGreeting()
    {
        need(2, [this] {
            // Byte 1 counts the methods that follow: 05 02 00 02 gives count 4 and methods 00 02.
            const qsizetype count = 2 + static_cast<unsigned char>(m_received.at(1));
            need(count, [this, count] {
                const QByteArray methods = m_received.mid(2, count - 2);
                m_received.remove(0, count);
                // Only one method is acceptable: 2 (username and password) when credentials are
                // set, else 0 (none). If the client did not offer it, FF answers that none is
                // acceptable, and the connection closes.
                const char wanted = m_behaviour.credentials ? 0x02 : 0x00;
                if (!methods.contains(wanted)) {
                    sendAndClose(QByteArray::fromHex("05ff"));
                    return;
                }
                send(QByteArray("\x05", 1) + wanted, [this, wanted] {
                    if (wanted == 0x02)
                        socksLogin();
                    else
                        socksRequest();
                });
            });
        });
    }

    void socksLogin()
    {
        need(2, [this] {
            const qsizetype userLength = static_cast<unsigned char>(m_received.at(1));
            // Waits first for the password length byte, then for the whole login: user "a" and
            // password "bc" arrive as 01 01 61 02 62 63, so total is 3 + 1 + 2 = 6.
            need(2 + userLength + 1, [this, userLength] {
                const qsizetype passwordLength = static_cast<unsigned char>(m_received.at(2 + userLength));
                const qsizetype total = 3 + userLength + passwordLength;
                need(total, [this, userLength, passwordLength, total] {
                    m_login = std::pair { m_received.mid(2, userLength),
                        m_received.mid(3 + userLength, passwordLength) };
                    m_received.remove(0, total);
                    // A wrong login is recorded here since no request will follow; a right one is
                    // recorded later along with the request.
                    if (m_login != m_behaviour.credentials) {
                        ProxiedRequest request;
                        request.connection = m_id;
                        request.protocol = "socks5";
                        request.socksLogin = m_login;
                        m_state.record(request);
                        sendAndClose(QByteArray::fromHex("0101"));
                        return;
                    }
                    send(QByteArray::fromHex("0100"), [this] { socksRequest(); });
                });
            });
        });
    }

    void socksRequest()
    {
        // Five bytes are enough to know the length: version, command, reserved, address type, and
        // for a name its length byte. Type 1 takes 4 bytes, 4 takes 16, anything else a
        // length-prefixed name: "ab" gives 3, so total is 4 + 3 + 2 = 9.
        need(5, [this] {
            const char type = m_received.at(3);
            const qsizetype addressLength = type == 0x01 ? 4
                : type == 0x04                           ? 16
                                                         : 1 + static_cast<unsigned char>(m_received.at(4));
            const qsizetype total = 4 + addressLength + 2;
            need(total, [this, type, addressLength, total] {
                const QByteArray raw = m_received.mid(4, addressLength);
                // The port is the last two bytes, high byte first.
                const quint16 port
                    = static_cast<quint16>((static_cast<unsigned char>(m_received.at(total - 2)) << 8)
                        | static_cast<unsigned char>(m_received.at(total - 1)));
                m_received.remove(0, total);
                QByteArray host;
                if (type == 0x03) {
                    host = raw.mid(1);
                } else if (type == 0x01) {
                    asio::ip::address_v4::bytes_type bytes {};
                    std::copy(raw.begin(), raw.end(), bytes.begin());
                    host = QByteArray::fromStdString(asio::ip::address_v4(bytes).to_string());
                } else {
                    asio::ip::address_v6::bytes_type bytes {};
                    std::copy(raw.begin(), raw.end(), bytes.begin());
                    host = QByteArray::fromStdString(asio::ip::address_v6(bytes).to_string());
                }
                ProxiedRequest request;
                request.connection = m_id;
                request.protocol = "socks5";
                // An IPv6 host is bracketed so the target reads like a CONNECT target.
                request.target = (type == 0x04 ? '[' + host + ']' : host) + ':' + QByteArray::number(port);
                request.socksSentName = type == 0x03;
                request.socksLogin = m_login;
                m_state.record(request);

                // Version, code, reserved, IPv4 type, then a zero address and port; only the code
                // byte varies.
                const auto reply = [](unsigned char code) {
                    QByteArray bytes = QByteArray::fromHex("05000001000000000000");
                    bytes[1] = static_cast<char>(code);
                    return bytes;
                };
                // A set socksReply answers every request with that code and never connects
                // upstream.
                if (m_behaviour.socksReply != 0) {
                    sendAndClose(reply(m_behaviour.socksReply));
                    return;
                }
                // Numeric addresses were turned into text above, so every type goes through the
                // same lookup, and a name must be in the proxy's own table.
                const auto endpoint = m_state.endpointFor(host, port);
                if (!endpoint) {
                    sendAndClose(reply(0x04)); // host unreachable
                    return;
                }
                openUpstream(*endpoint, [this, reply](bool connected) {
                    if (!connected)
                        sendAndClose(reply(0x05));
                    else
                        send(reply(0x00), [this] { relay(); });
                });
            });
        });
    }

    // ---- The tunnel ----

    void openUpstream(const tcp::endpoint &endpoint, std::function<void(bool)> next)
    {
        // The handler holds the session until the connect finishes; `next` gets true on success.
        m_upstream.async_connect(endpoint,
            [self = shared_from_this(), next = std::move(next)](const error_code &error) { next(!error); });
    }

    void relay()
    {
        // Bytes that came after the request, before the tunnel was up, go upstream first;
        // std::exchange empties m_received, so the call from the handler goes on to pumping.
        if (!m_received.isEmpty()) {
            auto early = std::make_shared<QByteArray>(std::exchange(m_received, {}));
            asio::async_write(m_upstream,
                asio::buffer(early->constData(), static_cast<std::size_t>(early->size())),
                [self = shared_from_this(), early](const error_code &error, std::size_t) {
                    if (error)
                        self->close();
                    else
                        self->relay();
                });
            return;
        }
        // One pump per direction, each with its own buffer; a pump writes a whole chunk before
        // reading again, so its buffer is never refilled under a pending write. An error either
        // way closes both sockets, which ends the other pump too.
        pump(m_client, m_upstream, m_toUpstream);
        pump(m_upstream, m_client, m_toClient);
    }

    void pump(tcp::socket &from, tcp::socket &to, std::array<char, 16 * 1024> &buffer)
    {
        from.async_read_some(asio::buffer(buffer),
            [self = shared_from_this(), &from, &to, &buffer](const error_code &error, std::size_t read) {
                if (error) {
                    self->close();
                    return;
                }
                asio::async_write(to, asio::buffer(buffer.data(), read),
                    [self, &from, &to, &buffer](const error_code &error, std::size_t) {
                        if (error)
                            self->close();
                        else
                            self->pump(from, to, buffer);
                    });
            });
    }

    State &m_state;
    tcp::socket m_client;
    // Built on the client's executor, so its handlers also run on the proxy's thread.
    tcp::socket m_upstream { m_client.get_executor() };
    int m_id;
    Behaviour m_behaviour;
    QByteArray m_received;
    std::optional<std::pair<QByteArray, QByteArray>> m_login;
    std::array<char, 16 * 1024> m_chunk {};
    std::array<char, 16 * 1024> m_toUpstream {};
    std::array<char, 16 * 1024> m_toClient {};
};

LoopbackProxy::LoopbackProxy() : m_state(std::make_unique<State>())
{
    State &state = *m_state;
    // Listens, queues the first accept, then runs the io context on the proxy's thread; an error
    // to listen propagates from the constructor.
    state.startServing("loopback proxy", [&state] { acceptSessions<Session>(state); });
}

LoopbackProxy::~LoopbackProxy()
{
    State &state = *m_state;
    // Posted because the acceptor and sessions belong to the proxy's thread; closing the acceptor
    // ends the accept loop, and stop() makes run() return so join() can finish.
    asio::post(state.io, [&state] {
        error_code ignored;
        state.acceptor.close(ignored);
        for (const auto &weak : state.sessions) {
            if (const auto session = weak.lock())
                session->close();
        }
        state.io.stop();
    });
    state.thread.join();
}

// Sessions already open keep the behaviour they started with.
void LoopbackProxy::setBehaviour(const Behaviour &behaviour)
{
    std::lock_guard lock(m_state->mutex);
    m_state->behaviour = behaviour;
}

void LoopbackProxy::addName(const QByteArray &name, const QByteArray &address)
{
    std::lock_guard lock(m_state->mutex);
    // Lower-cased to match endpointFor, which lowers the host before looking it up.
    m_state->names.insert(name.toLower(), address);
}

quint16 LoopbackProxy::port() const
{
    return m_state->port;
}

QByteArray LoopbackProxy::address(const QByteArray &scheme, const QByteArray &userInfo) const
{
    return scheme + "://" + (userInfo.isEmpty() ? QByteArray() : userInfo + '@')
        + "127.0.0.1:" + QByteArray::number(port());
}

QList<ProxiedRequest> LoopbackProxy::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int LoopbackProxy::connectionCount() const
{
    std::lock_guard lock(m_state->mutex);
    // Counts every connection accepted so far, silent and closed ones included.
    return m_state->connections;
}
