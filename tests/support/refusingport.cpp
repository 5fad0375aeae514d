/*
 * Holds a loopback TCP socket that is bound but never listening, and reports the port the system
 * gave it as host:port or as an http URL.
 */
#include "tests/support/refusingport.h"

#include <stdexcept>

RefusingPort::RefusingPort()
{
    namespace asio = boost::asio;
    boost::system::error_code error;
    m_acceptor.open(asio::ip::tcp::v4(), error);
    // Bind runs only if open succeeded; port 0 asks the system for a free port, which
    // local_endpoint() then reads back.
    if (!error)
        m_acceptor.bind({ asio::ip::address_v4::loopback(), 0 }, error);
    if (error)
        throw std::runtime_error("cannot bind a refusing port on 127.0.0.1: " + error.message());
    m_port = m_acceptor.local_endpoint().port();
}

QByteArray RefusingPort::hostAndPort() const
{
    return "127.0.0.1:" + QByteArray::number(m_port);
}

QString RefusingPort::url(const QString &pathAndQuery) const
{
    return "http://" + QString::fromLatin1(hostAndPort()) + pathAndQuery;
}
