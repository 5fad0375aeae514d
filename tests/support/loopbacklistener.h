// The listening end the loopback server and the loopback proxy share: a
// socket on 127.0.0.1, the thread that serves it, and the loop that hands
// each connection to a session of its own.
#pragma once

#include <QtGlobal>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

struct LoopbackListener {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor { io };
    std::thread thread;
    quint16 port = 0;

    // Listens on a port the system picks, calls `accept` to wait for the
    // first connection and then runs the io context on `thread`. Throws
    // std::runtime_error naming `who` when it cannot listen.
    template <typename Accept> void startServing(const char *who, Accept accept)
    {
        port = listen(who);
        accept();
        thread = std::thread([this] { io.run(); });
    }

private:
    quint16 listen(const char *who);
};

// Accepts connections for as long as the listener's acceptor is open, on its
// thread: numbers each one from 1 (`connections`, under `mutex`), forgets the
// sessions that have ended and starts a Session for the new one, keeping a
// weak reference in `sessions` so that the owner can close it.
template <typename Session, typename State> void acceptSessions(State &state)
{
    state.acceptor.async_accept(
        [&state](const boost::system::error_code &error, boost::asio::ip::tcp::socket socket) {
            if (error)
                return; // closed: the owner is going away
            int id = 0;
            {
                std::lock_guard lock(state.mutex);
                id = ++state.connections;
            }
            std::erase_if(
                state.sessions, [](const std::weak_ptr<Session> &session) { return session.expired(); });
            auto session = std::make_shared<Session>(state, std::move(socket), id);
            state.sessions.push_back(session);
            session->start();
            acceptSessions<Session>(state);
        });
}
