#pragma once

// One connection: read one request, answer it, close. Every answer closes the
// connection, which is what the program's HTTP/1.0 posts expect and what its
// feed downloads handle like any server that does not keep connections. Given
// a TLS context, the connection speaks https: a handshake comes first.

#include "tools/demo_service/demosite.h"
#include "tools/demo_service/router.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(
        boost::asio::ip::tcp::socket socket, const DemoSite &site, boost::asio::ssl::context *tls = nullptr);

    void start();

private:
    void readRequest();
    template <typename Operation> void onStream(Operation operation)
    {
        if (m_tls)
            operation(*m_tls);
        else
            operation(m_stream);
    }
    void onRead(boost::beast::error_code error, std::size_t bytes);
    void send(const DemoReply &reply, unsigned httpVersion);
    void onWrite(boost::beast::error_code error, std::size_t bytes);
    void close();

    boost::beast::tcp_stream m_stream;
    std::unique_ptr<boost::asio::ssl::stream<boost::beast::tcp_stream &>> m_tls;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    boost::beast::http::response<boost::beast::http::string_body> m_response;
    const DemoSite &m_site;
};
