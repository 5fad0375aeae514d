#pragma once

// The desktop's proxy settings as the client asks them. libproxy may fetch
// and run a PAC script or wait on its settings helper, and nothing cuts it
// short, so each question runs on a thread of its own (abandonablecall.h)
// and a client waits for an answer at most desktopProxyLookupLimit, or until
// it is stopped. A lookup that hangs holds up the requests that wait for it
// (its own site's; other sites' while libproxy is busy with it) only for
// that bound; the next request for the site asks again, and libproxy gives
// the question to a fresh instance of itself.
// Answers are kept per site (scheme, host and port) for
// desktopProxyAnswerLife, so that a feed's redirections and the next
// requests do not ask again.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stop_token>
#include <variant>

inline constexpr std::chrono::seconds desktopProxyLookupLimit { 5 };
inline constexpr std::chrono::minutes desktopProxyAnswerLife { 1 };
// Lookups that have not returned; past this many stuck ones the next request
// fails at once.
inline constexpr int maxUnfinishedDesktopProxyLookups = 16;

// No answer in time, or the client was stopped while it waited.
struct DesktopProxiesUnknown {
    QString reason;
};

// The desktop's list ("direct://", "http://host:port", ...), as
// platform::desktopProxiesFor gives it.
using DesktopProxyAnswer = std::variant<QStringList, DesktopProxiesUnknown>;

// One client's way to the settings. Neither abort() nor the destructor waits
// for a lookup in flight: it finishes on its own thread, unheard.
class DesktopProxySettings {
public:
    DesktopProxyAnswer proxiesFor(const QUrl &address);
    // Safe from any thread: the wait in progress and every later one end at
    // once.
    void abort() { m_stop.request_stop(); }

private:
    std::stop_source m_stop;
};

// Replaces the desktop's settings for the whole process and forgets every
// answer kept, for tests that need a desktop answer of their choosing or
// one that never comes; an empty function puts the desktop's back. The
// function runs on the lookup's thread.
using DesktopProxyFunction = std::function<QStringList(const QUrl &address)>;
void replaceDesktopProxyLookup(DesktopProxyFunction lookup);

// Lookups whose thread has not returned yet, given up on or not; tests wait
// for their stand-in's threads to end with it.
int unfinishedDesktopProxyLookups();
