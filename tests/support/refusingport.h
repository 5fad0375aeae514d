// A port on 127.0.0.1 that refuses every connection, for the cases of a
// server or proxy that is not there.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

// Bound for the life of the object but never listening, so that a connection
// is refused at once and no other test running beside this one can take the
// port in the meantime, as it could take one that was merely free again.
class RefusingPort {
public:
    RefusingPort(); // throws std::runtime_error when it cannot bind
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    quint16 port() const { return m_port; }
    QByteArray hostAndPort() const; // "127.0.0.1:<port>"
    QString url(const QString &pathAndQuery = "/") const; // "http://127.0.0.1:<port>" + pathAndQuery

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor { m_io };
    quint16 m_port = 0;
};
