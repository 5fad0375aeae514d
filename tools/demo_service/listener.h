#pragma once

// Accepts connections on the service's socket and hands each to its own
// HttpSession; everything runs on the one thread of the io_context.

#include "tools/demo_service/demosite.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

class Listener {
public:
    // tls: the connections speak https with this context; null for plain HTTP.
    Listener(boost::asio::ip::tcp::acceptor &acceptor, const DemoSite &site,
        boost::asio::ssl::context *tls = nullptr);

    void start();

private:
    void onAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor &m_acceptor;
    const DemoSite &m_site;
    boost::asio::ssl::context *m_tls;
};
