// Opening the loopback listening socket.
#include "tests/support/loopbacklistener.h"

#include <stdexcept>
#include <string>

// Opens, binds and listens in turn, each step skipped once an earlier one set `error`, so the
// first failure is the one thrown; port 0 lets the system choose, and local_endpoint reports its
// choice.
quint16 LoopbackListener::listen(const char *who)
{
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error(std::string(who) + " cannot listen: " + error.message());
    return acceptor.local_endpoint().port();
}
