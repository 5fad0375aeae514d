#pragma once

// Name lookups that a connection can walk away from. getaddrinfo cannot be
// cut short, and Asio runs its resolutions one after another on one helper
// thread per io_context, which its destructor joins: a lookup that hangs on a
// dead DNS server would hold up the next request and the program's exit. So
// each lookup here runs on a detached thread of its own, and its answer is
// handed over only while someone still waits for it (abandonablecall.h).

#include "net/abandonablecall.h"

#include <QByteArray>
#include <QString>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

using NameLookupResult = std::variant<std::vector<boost::asio::ip::address>, QString>;

// One lookup in flight. The connection waits on its io_context; done() is
// true once the answer is in, and abandon() lets the lookup finish unheard.
class PendingNameLookup {
public:
    // Starts looking up host; when the answer is in, a handler is posted to
    // wake, unless the lookup was abandoned by then. nullptr when too many
    // abandoned lookups are still hanging to start another (the
    // reason is logged).
    static std::shared_ptr<PendingNameLookup> start(
        const QByteArray &host, boost::asio::any_io_executor wake);

    bool done() const;
    // The answer; only once done().
    NameLookupResult result() const;
    void abandon();

    explicit PendingNameLookup(std::shared_ptr<AbandonableCall<NameLookupResult>> call);

private:
    std::shared_ptr<AbandonableCall<NameLookupResult>> m_call;
};

// The order in which connections try a host's addresses (RFC 8305 section
// 4): the resolver's order within each family, the families taking turns,
// starting with the family of the resolver's first address. A host whose
// first family has no working route then costs one attempt, not all of them.
std::vector<boost::asio::ip::address> interleaveByFamily(
    const std::vector<boost::asio::ip::address> &addresses);

// Replaces the system's lookup for the whole process, for tests that need a
// name with addresses of their choosing or a lookup that hangs; an empty
// function puts the system's back. The function runs on the lookup's thread.
using NameLookupFunction = std::function<NameLookupResult(const QByteArray &host)>;
void replaceNameLookup(NameLookupFunction lookup);
