// Asking the desktop for its proxies on a thread of its own, with a bound on
// the wait and answers kept per site for a while.

#include "net/desktopproxies.h"

#include "net/netlog.h"
#include "net/origin.h"
#include "platform/core.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Sites waiting for the lookup thread. Only a lookup that hangs for good
// lets them pile up (each site is asked once, however many wait for it);
// past this many the next site fails at once.
constexpr std::size_t maxSitesWaiting = 64;

struct KeptAnswer {
    std::optional<QStringList> proxies;
    Clock::time_point answeredAt;
    quint64 answerNumber = 0; // which answer of the process it was
    bool asked = false; // a lookup for the site is queued or running
};

struct Lookups {
    std::mutex mutex;
    std::condition_variable_any answered;
    std::condition_variable queued;
    std::map<QString, KeptAnswer> kept; // by site
    std::deque<std::pair<QString, QUrl>> queue;
    quint64 answers = 0;
    quint64 settingsVersion = 0; // counts replaceDesktopProxyLookup calls
    bool threadRunning = false;
    DesktopProxyFunction replacement;
};

// Made once and never destroyed: the lookup thread may still be inside
// libproxy when the program ends, and must not find its lock gone.
Lookups &lookups()
{
    static Lookups *const shared = new Lookups;
    return *shared;
}

QString siteOf(const QUrl &address)
{
    return QString::fromLatin1(Origin::of(address).text());
}

void forgetOldAnswers(Lookups &shared, Clock::time_point now)
{
    std::erase_if(shared.kept, [now](const auto &entry) {
        const KeptAnswer &kept = entry.second;
        return !kept.asked && (!kept.proxies || now - kept.answeredAt >= desktopProxyAnswerLife);
    });
}

// The lookup thread: one question at a time, as libproxy takes them.
[[noreturn]] void answerQuestions()
{
    Lookups &shared = lookups();
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.queued.wait(lock, [&] { return !shared.queue.empty(); });
        auto [site, address] = std::move(shared.queue.front());
        shared.queue.pop_front();
        const quint64 version = shared.settingsVersion;
        const DesktopProxyFunction lookup
            = shared.replacement ? shared.replacement : DesktopProxyFunction(platform::desktopProxiesFor);
        lock.unlock();
        QStringList found = lookup(address);
        lock.lock();
        // Settings replaced meanwhile: the answer is of the old ones.
        if (version != shared.settingsVersion)
            continue;
        KeptAnswer &kept = shared.kept[site];
        kept.proxies = std::move(found);
        kept.answeredAt = Clock::now();
        kept.answerNumber = ++shared.answers;
        kept.asked = false;
        shared.answered.notify_all();
    }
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
    forgetOldAnswers(shared, now);
    if (const auto kept = shared.kept.find(site); kept != shared.kept.end() && kept->second.proxies
        && now - kept->second.answeredAt < desktopProxyAnswerLife) {
        netDebug(
            QStringLiteral("desktop proxies for %1: the answer of %2 s ago")
                .arg(site)
                .arg(
                    std::chrono::duration_cast<std::chrono::seconds>(now - kept->second.answeredAt).count()));
        return *kept->second.proxies;
    }
    if (m_stop.stop_requested())
        return unknown(QStringLiteral("the client was stopped"));

    const quint64 answersBefore = shared.answers;
    if (!shared.kept[site].asked) {
        if (shared.queue.size() >= maxSitesWaiting)
            return unknown(QStringLiteral("too many questions to the desktop's proxy settings are waiting"));
        if (!shared.threadRunning) {
            try {
                std::thread(answerQuestions).detach();
            } catch (const std::system_error &) {
                return unknown(QStringLiteral("cannot start asking the desktop's proxy settings"));
            }
            shared.threadRunning = true;
        }
        shared.kept[site].asked = true;
        shared.queue.emplace_back(site, address);
        shared.queued.notify_one();
    }
    const bool answered
        = shared.answered.wait_until(lock, m_stop.get_token(), now + desktopProxyLookupLimit, [&] {
              const auto kept = shared.kept.find(site);
              return kept != shared.kept.end() && kept->second.answerNumber > answersBefore;
          });
    if (answered) {
        netDebug(QStringLiteral("desktop proxies for %1: asked, %2 entries")
                     .arg(site)
                     .arg(shared.kept[site].proxies->size()));
        return *shared.kept[site].proxies;
    }
    if (m_stop.stop_requested())
        return unknown(QStringLiteral("the client was stopped"));
    return unknown(QStringLiteral("the desktop's proxy settings gave no answer within %1 s")
                       .arg(desktopProxyLookupLimit.count()));
}

void replaceDesktopProxyLookup(DesktopProxyFunction lookup)
{
    Lookups &shared = lookups();
    std::lock_guard lock(shared.mutex);
    shared.replacement = std::move(lookup);
    ++shared.settingsVersion;
    shared.kept.clear();
    shared.queue.clear();
}
