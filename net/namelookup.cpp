#include "net/namelookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace asio = boost::asio;

namespace {

// Lookups whose thread has not ended yet. The client starts one per
// connection and gives each up after the connect limit, so only a resolver
// that hangs for good lets them pile up; past this many the next request
// fails at once instead of adding another stuck thread.
constexpr int maxLookupsInFlight = 16;
std::atomic<int> lookupsInFlight { 0 };

std::mutex replacementMutex;
NameLookupFunction replacement;

NameLookupResult systemLookup(const QByteArray &host)
{
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    boost::system::error_code error;
    const auto found = resolver.resolve(host.toStdString(), {}, error);
    if (error)
        return QStringLiteral("cannot resolve the host: %1").arg(QString::fromStdString(error.message()));
    std::vector<asio::ip::address> addresses;
    for (const auto &entry : found) {
        const asio::ip::address address = entry.endpoint().address();
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    if (addresses.empty())
        return QStringLiteral("cannot resolve the host: no address");
    return addresses;
}

} // namespace

struct PendingNameLookup::State {
    mutable std::mutex mutex;
    std::optional<NameLookupResult> result;
    // Cleared by abandon(); the lookup's thread posts to it only while set,
    // under the mutex, so it never posts to an io_context that is gone.
    std::optional<asio::any_io_executor> wake;
};

PendingNameLookup::PendingNameLookup(std::shared_ptr<State> state) : m_state(std::move(state))
{
}

std::shared_ptr<PendingNameLookup> PendingNameLookup::start(
    const QByteArray &host, asio::any_io_executor wake)
{
    if (lookupsInFlight.fetch_add(1) >= maxLookupsInFlight) {
        lookupsInFlight.fetch_sub(1);
        return nullptr;
    }
    NameLookupFunction lookup;
    {
        std::lock_guard lock(replacementMutex);
        lookup = replacement ? replacement : NameLookupFunction(systemLookup);
    }
    auto state = std::make_shared<State>();
    state->wake = std::move(wake);
    try {
        std::thread([state, host, lookup = std::move(lookup)] {
            NameLookupResult found = lookup(host);
            {
                std::lock_guard lock(state->mutex);
                state->result = std::move(found);
                if (state->wake)
                    asio::post(*state->wake, [] {});
            }
            lookupsInFlight.fetch_sub(1);
        }).detach();
    } catch (const std::system_error &) {
        lookupsInFlight.fetch_sub(1);
        return nullptr;
    }
    return std::make_shared<PendingNameLookup>(std::move(state));
}

bool PendingNameLookup::done() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->result.has_value();
}

NameLookupResult PendingNameLookup::result() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->result.value_or(QStringLiteral("cannot resolve the host: no answer"));
}

void PendingNameLookup::abandon()
{
    std::lock_guard lock(m_state->mutex);
    m_state->wake.reset();
}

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
