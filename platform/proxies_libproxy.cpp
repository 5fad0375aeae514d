// The desktop's proxy settings through libproxy, loaded at the first request.
#include "platform/core.h"

#include <proxy.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

platform::DesktopProxiesUnanswered unanswered(const QString &reason)
{
    return platform::DesktopProxiesUnanswered { reason };
}

// libproxy brings GLib and, for GNOME's settings, a helper process with it;
// a program that never asks should not carry them, so the library is opened
// when the first address is asked about, and kept from then on.
//
// A libproxy factory answers under a lock of its own, and libproxy 0.4
// fetches a PAC script under that lock with a blocking read that has no
// time-out. One question stuck on a PAC server that accepts and never
// answers would hold every later question of the same factory, each on its
// own thread, for good. So each factory is given one question at a time, and
// one whose question has outlived its asker is passed over for a fresh
// factory, which fetches the script anew: once the server answers again, so
// do we.
class Libproxy {
public:
    static Libproxy &instance()
    {
        // Never destroyed: a lookup may still be under way on its own thread
        // when the program ends (a PAC script being fetched), and exit must
        // neither wait for it nor pull the factory out from under it.
        static Libproxy *const loaded = new Libproxy;
        return *loaded;
    }

    platform::DesktopProxyLookup proxiesFor(const QUrl &address, Clock::time_point answerBy)
    {
        if (!m_newFactory)
            return QStringList();
        const std::variant<Factory *, platform::DesktopProxiesUnanswered> taken = take(answerBy);
        if (const auto *notAsked = std::get_if<platform::DesktopProxiesUnanswered>(&taken))
            return *notAsked;
        Factory &factory = *std::get<Factory *>(taken);
        QStringList proxies = ask(factory, address);
        giveBack(factory);
        return proxies;
    }

private:
    // One libproxy factory and the question it is answering, if any. Made on
    // first use by the thread that took it, outside our lock, since making
    // one starts libproxy's settings helper and waits for its first word.
    struct Factory {
        pxProxyFactory *handle = nullptr;
        bool busy = false;
        Clock::time_point busyUntil; // when its asker walks away
    };

    Libproxy()
    {
        // The same soname and functions in libproxy 0.4 and 0.5.
        m_library = dlopen("libproxy.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!m_library)
            return;
        const auto newFactory
            = reinterpret_cast<decltype(&px_proxy_factory_new)>(dlsym(m_library, "px_proxy_factory_new"));
        m_getProxies = reinterpret_cast<decltype(&px_proxy_factory_get_proxies)>(
            dlsym(m_library, "px_proxy_factory_get_proxies"));
        m_freeProxies = reinterpret_cast<decltype(&px_proxy_factory_free_proxies)>(
            dlsym(m_library, "px_proxy_factory_free_proxies"));
        if (newFactory && m_getProxies && m_freeProxies)
            m_newFactory = newFactory;
    }
    // Neither the factories nor the library are ever released: freeing a
    // factory waits for libproxy's settings helper, and one whose question
    // hangs cannot be freed at all; the program's end should wait for
    // nothing.
    ~Libproxy() = delete;

    // A factory with no question in flight, or a fresh one when every one
    // held is stuck; else waits for the one still answering within its
    // bound, as long as the asker waits.
    std::variant<Factory *, platform::DesktopProxiesUnanswered> take(Clock::time_point answerBy)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= answerBy)
                return unanswered(QStringLiteral("libproxy was busy with an earlier question"));
            const auto idle
                = std::ranges::find_if(m_factories, [](const Factory &held) { return !held.busy; });
            if (idle != m_factories.end())
                return claim(*idle, answerBy);
            const auto answering = std::ranges::find_if(
                m_factories, [now](const Factory &held) { return now < held.busyUntil; });
            if (answering == m_factories.end()) {
                if (std::ssize(m_factories) >= platform::maxDesktopProxyInstances) {
                    return unanswered(
                        QStringLiteral("libproxy hangs on %1 earlier questions, none more is asked")
                            .arg(platform::maxDesktopProxyInstances));
                }
                return claim(m_factories.emplace_back(), answerBy);
            }
            m_returned.wait_until(lock, std::min(answering->busyUntil, answerBy));
        }
    }

    static Factory *claim(Factory &factory, Clock::time_point answerBy)
    {
        factory.busy = true;
        factory.busyUntil = answerBy;
        return &factory;
    }

    // Runs with the factory taken, so nothing else touches it meanwhile.
    QStringList ask(Factory &factory, const QUrl &address)
    {
        if (!factory.handle)
            factory.handle = m_newFactory();
        if (!factory.handle)
            return {};
        char **found
            = m_getProxies(factory.handle, address.toString(QUrl::FullyEncoded).toUtf8().constData());
        if (!found)
            return {};
        QStringList proxies;
        for (char **entry = found; *entry; ++entry)
            proxies += QString::fromUtf8(*entry);
        m_freeProxies(found);
        return proxies;
    }

    void giveBack(Factory &factory)
    {
        {
            std::lock_guard lock(m_mutex);
            factory.busy = false;
        }
        m_returned.notify_all();
    }

    // Written only in the constructor, before any caller can see the object.
    void *m_library = nullptr;
    decltype(&px_proxy_factory_new) m_newFactory = nullptr;
    decltype(&px_proxy_factory_get_proxies) m_getProxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) m_freeProxies = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_returned; // a factory's question returned
    std::list<Factory> m_factories; // a list, so that a taken one stays put
};

} // namespace

namespace platform {

DesktopProxyLookup desktopProxiesFor(const QUrl &address, std::chrono::steady_clock::time_point answerBy)
{
    return Libproxy::instance().proxiesFor(address, answerBy);
}

} // namespace platform
