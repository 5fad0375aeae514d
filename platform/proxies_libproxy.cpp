// The desktop's proxy settings through libproxy, loaded at the first request.
#include "platform/core.h"

#include <proxy.h>

#include <dlfcn.h>

namespace {

// libproxy brings GLib and, for GNOME's settings, a helper process with it;
// a program that never asks should not carry them, so the library is opened
// when the first address is asked about, and kept from then on.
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

    // No lock of ours: libproxy documents the lookup as thread-safe, and a
    // lock here would let one lookup stuck on a PAC server hold up every
    // later one, each on its own thread. The members are written only in
    // the constructor, before any caller can see the object.
    QStringList proxiesFor(const QUrl &address)
    {
        if (!m_factory)
            return {};
        char **found = m_getProxies(m_factory, address.toString(QUrl::FullyEncoded).toUtf8().constData());
        if (!found)
            return {};
        QStringList proxies;
        for (char **entry = found; *entry; ++entry)
            proxies += QString::fromUtf8(*entry);
        m_freeProxies(found);
        return proxies;
    }

private:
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
            m_factory = newFactory();
    }
    // Neither the factory nor the library is ever released: freeing the
    // factory waits for libproxy's settings helper, and the program's end
    // should wait for nothing.
    ~Libproxy() = delete;

    void *m_library = nullptr;
    pxProxyFactory *m_factory = nullptr;
    decltype(&px_proxy_factory_get_proxies) m_getProxies = nullptr;
    decltype(&px_proxy_factory_free_proxies) m_freeProxies = nullptr;
};

} // namespace

namespace platform {

QStringList desktopProxiesFor(const QUrl &address)
{
    return Libproxy::instance().proxiesFor(address);
}

} // namespace platform
