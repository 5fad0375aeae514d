/*
 * Looks up a host's addresses on an abandonable call, with Asio's blocking resolver or with a
 * process-wide function set through replaceNameLookup, and wakes the waiting connection by posting
 * an empty handler to its executor. The connection then checks done() and reads result(), or calls
 * abandon(). interleaveByFamily orders the addresses found so that the two families alternate.
 */
#include "net/namelookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <mutex>

namespace asio = boost::asio;

namespace {

// The client starts one lookup per connection and gives each up after the
// connect limit, so only a resolver that hangs for good lets them pile up.
AbandonableCallCap &lookupCap()
{
    // Never destroyed: a lookup's thread leaves it when it returns, which
    // may be after the program's end has begun.
    static AbandonableCallCap *const cap = new AbandonableCallCap(QStringLiteral("name lookups"), 16);
    return *cap;
}

// Guards replacement, which tests may set while lookups start on other threads.
std::mutex replacementMutex;
NameLookupFunction replacement;

NameLookupResult systemLookup(const QByteArray &host)
{
    // A fresh io_context for each lookup, so a resolution that hangs holds only its own thread.
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    boost::system::error_code error;
    const auto found = resolver.resolve(host.toStdString(), {}, error);
    if (error)
        return QStringLiteral("cannot resolve the host: %1").arg(QString::fromStdString(error.message()));
    std::vector<asio::ip::address> addresses;
    for (const auto &entry : found) {
        const asio::ip::address address = entry.endpoint().address();
        // The resolver may list one address several times, once per socket type; each address is
        // kept once, in its first position.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    if (addresses.empty())
        return QStringLiteral("cannot resolve the host: no address");
    return addresses;
}

} // namespace

PendingNameLookup::PendingNameLookup(std::shared_ptr<AbandonableCall<NameLookupResult>> call)
    : m_call(std::move(call))
{
}

std::shared_ptr<PendingNameLookup> PendingNameLookup::start(
    const QByteArray &host, asio::any_io_executor wake)
{
    NameLookupFunction lookup;
    {
        std::lock_guard lock(replacementMutex);
        // The function is copied under the lock, so a later replaceNameLookup cannot change a
        // lookup already started.
        lookup = replacement ? replacement : NameLookupFunction(systemLookup);
    }
    auto call = AbandonableCall<NameLookupResult>::start(
        lookupCap(), [host, lookup = std::move(lookup)] { return lookup(host); },
        [wake = std::move(wake)] { asio::post(wake, [] {}); });
    if (!call)
        return nullptr;
    return std::make_shared<PendingNameLookup>(std::move(call));
}

bool PendingNameLookup::done() const
{
    return m_call->finished();
}

NameLookupResult PendingNameLookup::result() const
{
    // Falls back to a failure message when the call gives no value.
    return m_call->result().value_or(QStringLiteral("cannot resolve the host: the lookup failed"));
}

void PendingNameLookup::abandon()
{
    m_call->abandon();
}

// For example [v6a, v6b, v4a] becomes [v6a, v4a, v6b]: the first address's family leads, and the
// other family's addresses come in between.
std::vector<asio::ip::address> interleaveByFamily(const std::vector<asio::ip::address> &addresses)
{
    if (addresses.empty())
        return {};
    const bool firstIsV6 = addresses.front().is_v6();
    std::vector<asio::ip::address> preferred;
    std::vector<asio::ip::address> other;
    for (const auto &address : addresses)
        (address.is_v6() == firstIsV6 ? preferred : other).push_back(address);
    std::vector<asio::ip::address> interleaved;
    interleaved.reserve(addresses.size());
    for (std::size_t i = 0; i < std::max(preferred.size(), other.size()); ++i) {
        if (i < preferred.size())
            interleaved.push_back(preferred[i]);
        if (i < other.size())
            interleaved.push_back(other[i]);
    }
    return interleaved;
}

void replaceNameLookup(NameLookupFunction lookup)
{
    std::lock_guard lock(replacementMutex);
    replacement = std::move(lookup);
}
