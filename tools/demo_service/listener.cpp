#include "tools/demo_service/listener.h"

#include "tools/demo_service/httpsession.h"

#include <boost/asio/error.hpp>

#include <memory>

Listener::Listener(
    boost::asio::ip::tcp::acceptor &acceptor, const DemoSite &site, boost::asio::ssl::context *tls)
    : m_acceptor(acceptor), m_site(site), m_tls(tls)
{
}

void Listener::start()
{
    m_acceptor.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
        onAccept(error, std::move(socket));
    });
}

void Listener::onAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    // A failed accept (for example no file handles left) loses that one
    // connection; the service keeps listening.
    if (!error)
        std::make_shared<HttpSession>(std::move(socket), m_site, m_tls)->start();
    start();
}
