// Asking the desktop for its proxies on threads that can be walked away
// from, with a bound on the wait and answers kept per site for a while.

#include "net/desktopproxies.h"

#include "net/abandonablecall.h"
#include "net/netlog.h"
#include "net/origin.h"
#include "platform/core.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using ProxyLookup = AbandonableCall<platform::DesktopProxyLookup>;

// What is known of one site: the desktop's last answer and the lookup under
// way, if any. A lookup that has outlived desktopProxyLookupLimit is left
// to itself: the next request for the site asks again, on a thread of its
// own, rather than joining a lookup that may never return.
struct SiteLookup {
    std::optional<QStringList> proxies;
    Clock::time_point answeredAt;
    std::shared_ptr<ProxyLookup> pending;
    Clock::time_point askedAt;
};

struct Lookups {
    std::mutex mutex;
    std::map<QString, SiteLookup> sites;
    quint64 settingsVersion = 0; // counts replaceDesktopProxyLookup calls
    DesktopProxyFunction replacement;
    AbandonableCallCap cap { QStringLiteral("desktop proxy lookups"), maxUnfinishedDesktopProxyLookups };
};

// Made once and never destroyed: a lookup's thread may still be inside
// libproxy when the program ends, and must not find its cap gone.
Lookups &lookups()
{
    static Lookups *const shared = new Lookups;
    return *shared;
}

QString siteOf(const QUrl &address)
{
    return QString::fromLatin1(Origin::of(address).text());
}

bool isFresh(const SiteLookup &site, Clock::time_point now)
{
    return site.proxies && now - site.answeredAt < desktopProxyAnswerLife;
}

bool isWaitedFor(const SiteLookup &site, Clock::time_point now)
{
    return site.pending && now - site.askedAt < desktopProxyLookupLimit;
}

// Takes in the answers of lookups that returned after everyone waiting had
// given up, and forgets sites with neither a fresh answer nor a lookup worth
// waiting for.
void tidySites(Lookups &shared, Clock::time_point now)
{
    for (auto &[name, site] : shared.sites) {
        if (!site.pending || !site.pending->finished())
            continue;
        const std::optional<platform::DesktopProxyLookup> result = site.pending->result();
        if (const QStringList *proxies = result ? std::get_if<QStringList>(&*result) : nullptr) {
            site.proxies = *proxies;
            site.answeredAt = site.askedAt;
        }
        site.pending.reset();
    }
    std::erase_if(shared.sites,
        [now](const auto &entry) { return !isFresh(entry.second, now) && !isWaitedFor(entry.second, now); });
}

DesktopProxiesUnknown unknown(const QString &reason)
{
    return DesktopProxiesUnknown { reason };
}

} // namespace

DesktopProxyAnswer DesktopProxySettings::proxiesFor(const QUrl &address)
{
    const QString site = siteOf(address);
    Lookups &shared = lookups();
    std::unique_lock lock(shared.mutex);
    const Clock::time_point now = Clock::now();
    tidySites(shared, now);
    SiteLookup &known = shared.sites[site];
    if (isFresh(known, now)) {
        netDebug(QStringLiteral("desktop proxies for %1: the answer of %2 s ago")
                     .arg(site)
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(now - known.answeredAt).count()));
        return *known.proxies;
    }
    if (m_stop.stop_requested())
        return unknown(QStringLiteral("the client was stopped"));

    // Each site is asked once however many wait for it, unless the lookup
    // has hung past its bound.
    if (!isWaitedFor(known, now)) {
        const Clock::time_point answerBy = now + desktopProxyLookupLimit;
        std::function<platform::DesktopProxyLookup()> ask;
        if (shared.replacement)
            ask = [replacement = shared.replacement, address] { return replacement(address); };
        else
            ask = [address, answerBy] { return platform::desktopProxiesFor(address, answerBy); };
        known.pending = ProxyLookup::start(shared.cap, std::move(ask));
        known.askedAt = now;
        if (!known.pending)
            return unknown(QStringLiteral("too many lookups of the desktop's proxy settings still hang"));
    }
    const std::shared_ptr<ProxyLookup> lookup = known.pending;
    const quint64 version = shared.settingsVersion;
    lock.unlock();
    const bool returned = lookup->waitUntil(m_stop.get_token(), now + desktopProxyLookupLimit);
    lock.lock();

    if (!returned) {
        // Fails closed: without the desktop's word the request goes nowhere.
        if (m_stop.stop_requested())
            return unknown(QStringLiteral("the client was stopped"));
        return unknown(QStringLiteral("the desktop's proxy settings gave no answer within %1 s")
                           .arg(desktopProxyLookupLimit.count()));
    }
    const std::optional<platform::DesktopProxyLookup> result = lookup->result();
    if (!result)
        return unknown(QStringLiteral("the desktop's proxy settings failed"));
    if (const auto *unanswered = std::get_if<platform::DesktopProxiesUnanswered>(&*result))
        return unknown(unanswered->reason);
    const QStringList proxies = std::get<QStringList>(*result);
    // Settings replaced meanwhile: the answer is of the old ones.
    if (version != shared.settingsVersion)
        return unknown(QStringLiteral("the desktop's proxy settings changed while asked"));
    if (const auto kept = shared.sites.find(site);
        kept != shared.sites.end() && kept->second.pending == lookup) {
        kept->second.proxies = proxies;
        kept->second.answeredAt = kept->second.askedAt;
        kept->second.pending.reset();
    }
    netDebug(QStringLiteral("desktop proxies for %1: asked, %2 entries").arg(site).arg(proxies.size()));
    return proxies;
}

void replaceDesktopProxyLookup(DesktopProxyFunction lookup)
{
    Lookups &shared = lookups();
    std::lock_guard lock(shared.mutex);
    shared.replacement = std::move(lookup);
    ++shared.settingsVersion;
    shared.sites.clear();
}

int unfinishedDesktopProxyLookups()
{
    return lookups().cap.unfinished();
}
