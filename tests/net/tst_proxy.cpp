// Requests through the user's proxy: which proxy the environment and the
// desktop's list choose, and the real client going through a real proxy on
// 127.0.0.1 (forwarding, CONNECT, SOCKS 5), its credentials, its refusals and
// its silences.

#include "net/desktopproxies.h"
#include "net/httpclient.h"
#include "net/httprequest.h"
#include "net/proxychoice.h"
#include "tests/support/boundedcall.h"
#include "tests/support/loopbackproxy.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/refusingport.h"
#include "tests/support/scopedenv.h"
#include "tests/support/testcertificates.h"

#include <QtTest>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Every variable the choice reads; a case sets the ones it names and the
// test clears the rest, whatever the machine running it has set.
constexpr std::array proxyVariables { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
    "ALL_PROXY", "no_proxy", "NO_PROXY" };

// "name=value;name=value" as the environment of one case.
class CaseEnvironment {
public:
    explicit CaseEnvironment(const QByteArray &assignments)
    {
        for (const char *name : proxyVariables)
            m_guards.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        for (const QByteArray &assignment : assignments.split(';')) {
            const qsizetype equals = assignment.indexOf('=');
            if (equals < 0)
                continue;
            m_names.push_back(assignment.left(equals));
            m_guards.push_back(
                std::make_unique<ScopedEnv>(m_names.back().constData(), assignment.mid(equals + 1)));
        }
    }

private:
    std::list<QByteArray> m_names; // the guards keep pointers into these
    std::vector<std::unique_ptr<ScopedEnv>> m_guards;
};

QByteArray shownChoice(const ProxyChoice &choice)
{
    if (const auto *proxy = std::get_if<ProxyServer>(&choice))
        return proxy->shown();
    if (std::holds_alternative<DirectRoute>(choice))
        return "direct";
    return "unusable";
}

// A stand-in for the desktop's proxy settings for the life of the object,
// counting the questions; hang() makes it hold every question, hangOn() the
// questions for one host, until the object goes. The desktop's own settings
// are back afterwards, and the held questions' threads have ended, so that
// the next case starts with none stuck.
class StandInDesktop {
public:
    explicit StandInDesktop(QStringList answer)
    {
        replaceDesktopProxyLookup([state = m_state, answer](const QUrl &address) {
            {
                std::unique_lock lock(state->mutex);
                state->asked += address;
                state->changed.notify_all();
                state->changed.wait(lock, [&] {
                    return !state->hanging
                        && (state->hangingHost.isEmpty() || address.host() != state->hangingHost);
                });
            }
            return answer;
        });
    }
    ~StandInDesktop()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->hanging = false;
            m_state->hangingHost.clear();
        }
        m_state->changed.notify_all();
        replaceDesktopProxyLookup({});
        QDeadlineTimer bound(callBound);
        while (unfinishedDesktopProxyLookups() > 0 && !bound.hasExpired())
            QThread::msleep(5);
    }
    StandInDesktop(const StandInDesktop &) = delete;
    StandInDesktop &operator=(const StandInDesktop &) = delete;

    void hang()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->hanging = true;
    }
    void hangOn(const QString &host)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->hangingHost = host;
    }
    QList<QUrl> asked() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->asked;
    }
    bool waitUntilAsked(qsizetype count) const
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, callBound, [&] { return m_state->asked.size() >= count; });
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        QList<QUrl> asked;
        bool hanging = false;
        QString hangingHost;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

QString reasonOf(const DesktopProxyAnswer &answer)
{
    const auto *unknown = std::get_if<DesktopProxiesUnknown>(&answer);
    return unknown ? unknown->reason : QString();
}

} // namespace

class TestProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choice_data();
    void choice();
    void noProxyForms_data();
    void noProxyForms();
    void proxyAddress_data();
    void proxyAddress();
    void throughProxy_data();
    void throughProxy();
    void forwardedRequestKeepsItsBytes();
    void credentials_data();
    void credentials();
    void failures_data();
    void failures();
    void keptConnectionsPerProxyAndOrigin();
    void debugLineShowsNoCredentials_data();
    void debugLineShowsNoCredentials();
    void desktopProxyOfAnUnspokenKindFails();
    void desktopAnswersAreKeptPerSite();
    void hangingDesktopLookupIsCutShort();
    void hangingDesktopLookupHoldsNeitherAbortNorEnd();
    void hangingDesktopLookupHoldsUpNoOtherSite();
    void hangingDesktopLookupsAreCapped();

private:
    std::unique_ptr<TrustedTestAuthority> m_trust;
};

void TestProxy::initTestCase()
{
    m_trust = std::make_unique<TrustedTestAuthority>();
}

// The environment as curl reads it, then the desktop's list.
void TestProxy::choice_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("environment"); // name=value;...
    QTest::addColumn<QStringList>("desktop"); // what the desktop would say
    QTest::addColumn<QByteArray>("expected"); // the proxy shown, "direct" or "unusable"
    QTest::addColumn<QByteArray>("source");

    const QStringList desktopProxy { "http://desk:8080" };
    QTest::newRow("http_proxy for http")
        << "http://feeds.example/rss" << QByteArray("http_proxy=p1:3128") << desktopProxy
        << QByteArray("http://p1:3128") << QByteArray("http_proxy");
    QTest::newRow("HTTP_PROXY is not read, as curl does not")
        << "http://feeds.example/rss" << QByteArray("HTTP_PROXY=p1:3128") << QStringList()
        << QByteArray("direct") << QByteArray("none");
    QTest::newRow("http_proxy is not for https")
        << "https://feeds.example/rss" << QByteArray("http_proxy=p1:3128") << QStringList()
        << QByteArray("direct") << QByteArray("none");
    QTest::newRow("https_proxy before HTTPS_PROXY")
        << "https://feeds.example/" << QByteArray("HTTPS_PROXY=p2:1;https_proxy=p1:1") << QStringList()
        << QByteArray("http://p1:1") << QByteArray("https_proxy");
    QTest::newRow("HTTPS_PROXY alone")
        << "https://feeds.example/" << QByteArray("HTTPS_PROXY=socks5h://p2:9050") << QStringList()
        << QByteArray("socks5h://p2:9050") << QByteArray("HTTPS_PROXY");
    QTest::newRow("the scheme's variable before all_proxy")
        << "http://feeds.example/" << QByteArray("all_proxy=p2:1;http_proxy=p1:1") << QStringList()
        << QByteArray("http://p1:1") << QByteArray("http_proxy");
    QTest::newRow("all_proxy when the scheme has none")
        << "https://feeds.example/" << QByteArray("all_proxy=socks5://p3;ALL_PROXY=p4") << QStringList()
        << QByteArray("socks5://p3:1080") << QByteArray("all_proxy");
    QTest::newRow("ALL_PROXY last") << "http://feeds.example/" << QByteArray("ALL_PROXY=p4") << desktopProxy
                                    << QByteArray("http://p4:1080") << QByteArray("ALL_PROXY");
    QTest::newRow("an empty variable means no proxy, all_proxy unread")
        << "http://feeds.example/" << QByteArray("http_proxy=;all_proxy=p2:1") << desktopProxy
        << QByteArray("direct") << QByteArray("http_proxy");
    QTest::newRow("no_proxy exempts the host")
        << "http://feeds.example/" << QByteArray("http_proxy=p1:1;no_proxy=example") << desktopProxy
        << QByteArray("direct") << QByteArray("no_proxy");
    QTest::newRow("NO_PROXY when no_proxy is not set")
        << "http://feeds.example/" << QByteArray("http_proxy=p1:1;NO_PROXY=feeds.example") << QStringList()
        << QByteArray("direct") << QByteArray("no_proxy");
    QTest::newRow("no_proxy set hides NO_PROXY")
        << "http://feeds.example/" << QByteArray("http_proxy=p1:1;no_proxy=other;NO_PROXY=*") << QStringList()
        << QByteArray("http://p1:1") << QByteArray("http_proxy");
    QTest::newRow("localhost goes through the proxy unless exempted")
        << "http://localhost:8080/" << QByteArray("http_proxy=p1:1") << QStringList()
        << QByteArray("http://p1:1") << QByteArray("http_proxy");
    QTest::newRow("the desktop when no variable is set")
        << "http://feeds.example/" << QByteArray() << desktopProxy << QByteArray("http://desk:8080")
        << QByteArray("desktop");
    QTest::newRow("no_proxy exempts from the desktop's proxy too")
        << "http://feeds.example/" << QByteArray("no_proxy=.example") << desktopProxy << QByteArray("direct")
        << QByteArray("no_proxy");
    QTest::newRow("the desktop says direct")
        << "http://feeds.example/" << QByteArray() << QStringList { "direct://", "http://desk:8080" }
        << QByteArray("direct") << QByteArray("desktop");
    QTest::newRow("the desktop's socks lets the proxy resolve")
        << "https://feeds.example/" << QByteArray() << QStringList { "socks://desk:1080" }
        << QByteArray("socks5h://desk:1080") << QByteArray("desktop");
    QTest::newRow("a desktop entry we do not speak is passed over")
        << "https://feeds.example/" << QByteArray() << QStringList { "https://desk:443", "http://desk:3128" }
        << QByteArray("http://desk:3128") << QByteArray("desktop");
    QTest::newRow("a desktop proxy we do not speak fails, never goes direct")
        << "http://feeds.example/" << QByteArray() << QStringList { "socks4://user:secret@desk:1080" }
        << QByteArray("unusable") << QByteArray("desktop");
    QTest::newRow("a PAC answer of a proxy we do not speak, then DIRECT, fails")
        << "https://feeds.example/" << QByteArray() << QStringList { "https://desk:443", "direct://" }
        << QByteArray("unusable") << QByteArray("desktop");
    QTest::newRow("DIRECT before a proxy we do not speak goes direct")
        << "http://feeds.example/" << QByteArray() << QStringList { "direct://", "socks4://desk:1080" }
        << QByteArray("direct") << QByteArray("desktop");
    QTest::newRow("a desktop entry that is no address fails")
        << "http://feeds.example/" << QByteArray() << QStringList { "http://:8080" } << QByteArray("unusable")
        << QByteArray("desktop");
    QTest::newRow("nothing anywhere") << "http://feeds.example/" << QByteArray() << QStringList()
                                      << QByteArray("direct") << QByteArray("none");
    QTest::newRow("a proxy scheme we do not speak fails, never goes direct")
        << "http://feeds.example/" << QByteArray("http_proxy=socks4://user:secret@p1:1080") << desktopProxy
        << QByteArray("unusable") << QByteArray("http_proxy");
}

void TestProxy::choice()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, environment);
    QFETCH(QStringList, desktop);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, source);

    QMap<QByteArray, QByteArray> variables;
    for (const QByteArray &assignment : environment.split(';')) {
        if (const qsizetype equals = assignment.indexOf('='); equals > 0)
            variables.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    const auto lookup = [&](const char *name) -> std::optional<QByteArray> {
        if (!variables.contains(name))
            return std::nullopt;
        return variables.value(name);
    };
    QList<QUrl> asked;
    const auto desktopLookup = [&](const QUrl &url) {
        asked += url;
        return desktop;
    };

    const ProxyDecision decision = chooseProxy(*readHttpAddress(address), lookup, desktopLookup);

    QCOMPARE(shownChoice(decision.choice), expected);
    QCOMPARE(decision.source, source);
    if (const auto *unusable = std::get_if<UnusableProxy>(&decision.choice))
        QVERIFY2(!unusable->reason.contains(u"secret"), qPrintable(unusable->reason));
    // The desktop is asked only when no variable decided.
    QCOMPARE(!asked.isEmpty(), source == "desktop" || source == "none");
}

void TestProxy::noProxyForms_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("covered");

    QTest::newRow("same name") << QByteArray("feeds.example") << QByteArray("feeds.example") << true;
    QTest::newRow("domain suffix") << QByteArray("example") << QByteArray("feeds.example") << true;
    QTest::newRow("suffix with a leading dot") << QByteArray(".example") << QByteArray("a.b.example") << true;
    QTest::newRow("a leading dot still covers the name itself")
        << QByteArray(".example") << QByteArray("example") << true;
    QTest::newRow("not a part of a label") << QByteArray("example") << QByteArray("badexample") << false;
    QTest::newRow("not a prefix") << QByteArray("feeds") << QByteArray("feeds.example") << false;
    QTest::newRow("case does not matter")
        << QByteArray("Example.ORG") << QByteArray("feeds.example.org") << true;
    QTest::newRow("trailing dots do not matter")
        << QByteArray("example.") << QByteArray("feeds.example.") << true;
    QTest::newRow("commas and blanks between entries")
        << QByteArray("one.test, two.test  three.test") << QByteArray("x.three.test") << true;
    QTest::newRow("star alone") << QByteArray("*") << QByteArray("anything.example") << true;
    QTest::newRow("star among others") << QByteArray("one.test,*") << QByteArray("10.1.2.3") << true;
    QTest::newRow("IP address") << QByteArray("192.168.1.7") << QByteArray("192.168.1.7") << true;
    QTest::newRow("another IP address") << QByteArray("192.168.1.7") << QByteArray("192.168.1.70") << false;
    QTest::newRow("no name suffix on numbers") << QByteArray("1.7") << QByteArray("192.168.1.7") << false;
    QTest::newRow("inside a CIDR range") << QByteArray("10.0.0.0/8") << QByteArray("10.200.3.4") << true;
    QTest::newRow("outside a CIDR range") << QByteArray("10.0.0.0/8") << QByteArray("11.0.0.1") << false;
    QTest::newRow("a CIDR range with host bits")
        << QByteArray("127.0.0.1/8") << QByteArray("127.9.9.9") << true;
    QTest::newRow("IPv6 range") << QByteArray("fd00::/8") << QByteArray("fd12:3456::1") << true;
    QTest::newRow("IPv6 in brackets") << QByteArray("[::1]") << QByteArray("::1") << true;
    QTest::newRow("an IPv4 range never covers IPv6") << QByteArray("0.0.0.0/0") << QByteArray("::1") << false;
    QTest::newRow("localhost is only what the list says")
        << QByteArray("localhost") << QByteArray("127.0.0.1") << false;
    QTest::newRow("empty list") << QByteArray("") << QByteArray("feeds.example") << false;
}

void TestProxy::noProxyForms()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, host);
    QFETCH(bool, covered);

    QCOMPARE(noProxyCovers(list, host), covered);
}

void TestProxy::proxyAddress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown"); // empty: refused
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");

    QTest::newRow("host and port, http by default")
        << QByteArray("proxy.lan:3128") << QByteArray("http://proxy.lan:3128") << QByteArray()
        << QByteArray();
    QTest::newRow("port 1080 when none is written")
        << QByteArray("http://proxy.lan") << QByteArray("http://proxy.lan:1080") << QByteArray()
        << QByteArray();
    QTest::newRow("scheme and host in capitals")
        << QByteArray("SOCKS5H://Proxy.LAN:9050") << QByteArray("socks5h://proxy.lan:9050") << QByteArray()
        << QByteArray();
    QTest::newRow("user info decoded, never shown")
        << QByteArray("socks5://us%40er:p%3Ass%20w@10.0.0.1:1080/") << QByteArray("socks5://10.0.0.1:1080")
        << QByteArray("us@er") << QByteArray("p:ss w");
    QTest::newRow("IPv6") << QByteArray("[::1]:8080") << QByteArray("http://[::1]:8080") << QByteArray()
                          << QByteArray();
    QTest::newRow("blanks around it")
        << QByteArray(" p:1 \n") << QByteArray("http://p:1") << QByteArray() << QByteArray();
    QTest::newRow("https proxies are not spoken")
        << QByteArray("https://p:443") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("socks4 is not spoken")
        << QByteArray("socks4://p:1080") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("no host") << QByteArray("http://:8080") << QByteArray() << QByteArray() << QByteArray();
}

void TestProxy::proxyAddress()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);

    const std::optional<ProxyServer> proxy = readProxyAddress(text);
    QCOMPARE(proxy ? proxy->shown() : QByteArray(), shown);
    if (proxy && !user.isEmpty()) {
        QVERIFY(proxy->credentials);
        QCOMPARE(proxy->credentials->first, user);
        QCOMPARE(proxy->credentials->second, password);
    }
}

// Each kind of proxy with a real server behind it. "feeds.proxied.test" is
// a name only the proxy can resolve: an answer from it shows that the name
// went to the proxy and not to our resolver.
void TestProxy::throughProxy_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("proxyScheme");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("protocol"); // what the proxy saw
    QTest::addColumn<QByteArray>("target"); // "{port}": the origin server's port
    QTest::addColumn<bool>("sentName");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("http through an HTTP proxy, absolute form")
        << QByteArray("http_proxy") << QByteArray("http") << false << QByteArray("feeds.proxied.test")
        << QByteArray("http") << QByteArray("http://feeds.proxied.test:{port}/rss?x=%41") << false
        << QByteArray("answered by the proxy");
    QTest::newRow("https through CONNECT")
        << QByteArray("https_proxy") << QByteArray("http") << true << QByteArray("localhost")
        << QByteArray("connect") << QByteArray("localhost:{port}") << false << QByteArray("from the origin");
    QTest::newRow("https through CONNECT from all_proxy")
        << QByteArray("all_proxy") << QByteArray("http") << true << QByteArray("localhost")
        << QByteArray("connect") << QByteArray("localhost:{port}") << false << QByteArray("from the origin");
    QTest::newRow("socks5h sends the name")
        << QByteArray("http_proxy") << QByteArray("socks5h") << false << QByteArray("feeds.proxied.test")
        << QByteArray("socks5") << QByteArray("feeds.proxied.test:{port}") << true
        << QByteArray("from the origin");
    QTest::newRow("socks5 sends the address we found")
        << QByteArray("http_proxy") << QByteArray("socks5") << false << QByteArray("localhost")
        << QByteArray("socks5") << QByteArray("127.0.0.1:{port}") << false << QByteArray("from the origin");
    QTest::newRow("https through socks5h")
        << QByteArray("HTTPS_PROXY") << QByteArray("socks5h") << true << QByteArray("localhost")
        << QByteArray("socks5") << QByteArray("localhost:{port}") << true << QByteArray("from the origin");
    QTest::newRow("https through socks5 at an IP address")
        << QByteArray("ALL_PROXY") << QByteArray("socks5") << true << QByteArray("127.0.0.1")
        << QByteArray("socks5") << QByteArray("127.0.0.1:{port}") << false << QByteArray("from the origin");
}

void TestProxy::throughProxy()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, proxyScheme);
    QFETCH(bool, https);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, target);
    QFETCH(bool, sentName);
    QFETCH(QByteArray, body);

    std::unique_ptr<LoopbackServer> origin
        = https ? tlsPeer(m_trust->certificates(), u"trusted") : std::make_unique<LoopbackServer>();
    origin->setHandler([](const RecordedRequest &) { return Reply::ok("from the origin", "text/plain"); });
    LoopbackProxy proxy;
    proxy.addName("feeds.proxied.test", "127.0.0.1");
    const CaseEnvironment environment(variable + '=' + proxy.address(proxyScheme));
    HttpClient client;
    client.setLimits(patientLimits());
    const QString address = QString::fromLatin1(
        (https ? "https://" : "http://") + host + ':' + QByteArray::number(origin->port()) + "/rss?x=%41");

    const auto result = boundedCall(client, [&] { return client.get(address); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), body);
    QCOMPARE(proxy.requests().size(), 1);
    const ProxiedRequest seen = proxy.requests().at(0);
    QCOMPARE(seen.protocol, protocol);
    QCOMPARE(seen.target, target.replace("{port}", QByteArray::number(origin->port())));
    QCOMPARE(seen.socksSentName, sentName);
    if (body == "from the origin") {
        // Inside the tunnel the request is the one a direct connection gets,
        // and the certificate was checked for the origin's name.
        QCOMPARE(origin->requests().size(), 1);
        QCOMPARE(origin->requests().at(0).target, QByteArray("/rss?x=%41"));
        if (https && host == "localhost")
            QCOMPARE(origin->requests().at(0).serverName, QByteArray("localhost"));
    }
}

// Through an HTTP proxy only the request line changes: the same headers in
// the same order, the same body.
void TestProxy::forwardedRequestKeepsItsBytes()
{
    LoopbackProxy proxy;
    const CaseEnvironment environment("http_proxy=" + proxy.address("http"));
    HttpClient client;
    client.setLimits(patientLimits());
    const QString address = QStringLiteral("http://service.example/corvane/main.php");

    const auto result
        = boundedCall(client, [&] { return client.post(address, "action=account&account=abc"); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), QByteArray("answered by the proxy"));
    QCOMPARE(proxy.requests().size(), 1);
    std::string direct
        = composeHttpRequest(HttpMethod::Post, *readHttpAddress(address), {}, "action=account&account=abc");
    direct.replace(5, 1, "http://service.example/");
    QCOMPARE(proxy.requests().at(0).head, QByteArray::fromStdString(direct));
}

void TestProxy::credentials_data()
{
    QTest::addColumn<QByteArray>("proxyScheme");
    QTest::addColumn<bool>("https");

    QTest::newRow("HTTP proxy, forwarded request") << QByteArray("http") << false;
    QTest::newRow("HTTP proxy, CONNECT") << QByteArray("http") << true;
    QTest::newRow("SOCKS 5") << QByteArray("socks5h") << false;
}

// User and password from the address's user info, escapes decoded, in the
// form each kind of proxy takes them.
void TestProxy::credentials()
{
    QFETCH(QByteArray, proxyScheme);
    QFETCH(bool, https);

    std::unique_ptr<LoopbackServer> origin
        = https ? tlsPeer(m_trust->certificates(), u"trusted") : std::make_unique<LoopbackServer>();
    origin->setHandler([](const RecordedRequest &) { return Reply::ok("from the origin", "text/plain"); });
    LoopbackProxy proxy;
    LoopbackProxy::Behaviour behaviour;
    behaviour.credentials = std::pair { QByteArray("ann@corp"), QByteArray("p:ss word") };
    behaviour.forwardReply = Reply::ok("from the origin", "text/plain");
    proxy.setBehaviour(behaviour);
    const CaseEnvironment environment("all_proxy=" + proxy.address(proxyScheme, "ann%40corp:p%3Ass%20word"));
    HttpClient client;
    client.setLimits(patientLimits());
    const QString address = QString::fromLatin1(
        (https ? "https://localhost:" : "http://localhost:") + QByteArray::number(origin->port()));

    const auto result = boundedCall(client, [&] { return client.get(address); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), QByteArray("from the origin"));
    const ProxiedRequest seen = proxy.requests().at(0);
    if (proxyScheme == "http")
        QCOMPARE(seen.proxyAuthorization, "Basic " + QByteArray("ann@corp:p:ss word").toBase64());
    else
        QCOMPARE(seen.socksLogin, behaviour.credentials);
    // The origin never sees the proxy's credentials.
    for (const RecordedRequest &request : origin->requests())
        QVERIFY(!request.hasHeader("Proxy-Authorization"));
}

// A proxy that refuses, cannot be reached or stalls fails the request like an
// unreachable address, within the connect bound where it stalls in its
// handshake, and no failure names the password.
void TestProxy::failures_data()
{
    QTest::addColumn<QByteArray>("proxyScheme");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QByteArray>("userInfo");
    QTest::addColumn<int>("requiredCredentials"); // 0 none, 1 "ann:right"
    QTest::addColumn<int>("refuseStatus");
    QTest::addColumn<int>("socksReply");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("reason"); // a part of the failure's reason

    QTest::newRow("407 to a forwarded request") << QByteArray("http") << false << QByteArray() << 1 << 0 << 0
                                                << false << true << QByteArray("status 407");
    QTest::newRow("407 to CONNECT, wrong password")
        << QByteArray("http") << true << QByteArray("u5er:s3cret") << 1 << 0 << 0 << false << true
        << QByteArray("status 407");
    QTest::newRow("403 to CONNECT") << QByteArray("http") << true << QByteArray("u5er:s3cret") << 0 << 403
                                    << 0 << false << true << QByteArray("status 403");
    QTest::newRow("502 to a forwarded request") << QByteArray("http") << false << QByteArray("u5er:s3cret")
                                                << 0 << 502 << 0 << false << true << QByteArray("status 502");
    QTest::newRow("SOCKS 5 refusal") << QByteArray("socks5h") << false << QByteArray("u5er:s3cret") << 0 << 0
                                     << 2 << false << true << QByteArray("not allowed by ruleset");
    QTest::newRow("SOCKS 5 wrong password")
        << QByteArray("socks5") << true << QByteArray("u5er:s3cret") << 1 << 0 << 0 << false << true
        << QByteArray("user name and password");
    QTest::newRow("SOCKS 5 login asked, none given")
        << QByteArray("socks5") << false << QByteArray() << 1 << 0 << 0 << false << true
        << QByteArray("none of our ways");
    QTest::newRow("CONNECT never answered") << QByteArray("http") << true << QByteArray("u5er:s3cret") << 0
                                            << 0 << 0 << true << true << QByteArray("timed out");
    QTest::newRow("SOCKS 5 never answers") << QByteArray("socks5h") << false << QByteArray("u5er:s3cret") << 0
                                           << 0 << 0 << true << true << QByteArray("timed out");
    QTest::newRow("forwarded request never answered, the silence bound")
        << QByteArray("http") << false << QByteArray("u5er:s3cret") << 0 << 0 << 0 << true << true
        << QByteArray("cannot read the answer");
    QTest::newRow("proxy not there") << QByteArray("socks5h") << true << QByteArray("u5er:s3cret") << 0 << 0
                                     << 0 << false << false << QByteArray("cannot connect");
}

void TestProxy::failures()
{
    QFETCH(QByteArray, proxyScheme);
    QFETCH(bool, https);
    QFETCH(QByteArray, userInfo);
    QFETCH(int, requiredCredentials);
    QFETCH(int, refuseStatus);
    QFETCH(int, socksReply);
    QFETCH(bool, silent);
    QFETCH(bool, reachable);
    QFETCH(QByteArray, reason);

    std::unique_ptr<LoopbackServer> origin
        = https ? tlsPeer(m_trust->certificates(), u"trusted") : std::make_unique<LoopbackServer>();
    origin->setHandler([](const RecordedRequest &) { return Reply::ok("from the origin", "text/plain"); });
    LoopbackProxy proxy;
    LoopbackProxy::Behaviour behaviour;
    if (requiredCredentials)
        behaviour.credentials = std::pair { QByteArray("ann"), QByteArray("right") };
    behaviour.refuseStatus = refuseStatus;
    behaviour.socksReply = static_cast<unsigned char>(socksReply);
    behaviour.silent = silent;
    proxy.setBehaviour(behaviour);
    QByteArray proxyAddress = proxy.address(proxyScheme, userInfo);
    const RefusingPort closed;
    if (!reachable)
        proxyAddress.replace(QByteArray::number(proxy.port()), QByteArray::number(closed.port()));
    const CaseEnvironment environment("all_proxy=" + proxyAddress);

    // A stall in the handshake must end at the connect bound, one in the
    // answer at the silence bound; the other bound is left long, so a wrong
    // bound hangs the call.
    HttpClient client;
    HttpLimits limits = patientLimits();
    const bool handshakeStall = silent && (https || proxyScheme != "http");
    (handshakeStall ? limits.connectTimeout : limits.idleTimeout) = 300ms;
    client.setLimits(limits);
    const QString address = QString::fromLatin1(
        (https ? "https://localhost:" : "http://localhost:") + QByteArray::number(origin->port()));

    const auto result = boundedCall(client, [&] { return client.get(address); });

    QVERIFY2(result, "the call hung");
    const auto *failure = std::get_if<HttpFailure>(&*result);
    QVERIFY2(failure, "the request did not fail");
    QVERIFY2(failure->reason.contains(QString::fromLatin1(reason)), qPrintable(failure->reason));
    QVERIFY2(!failure->reason.contains(u"s3cret") && !failure->reason.contains(u"u5er"),
        qPrintable(failure->reason));
    QCOMPARE(origin->requests().size(), 0);
}

// A kept connection goes on only to the same origin through the same proxy.
void TestProxy::keptConnectionsPerProxyAndOrigin()
{
    LoopbackProxy first;
    LoopbackProxy second;
    LoopbackProxy::Behaviour behaviour;
    behaviour.forwardReply = Reply::ok("kept", "text/plain", Reply::Connection::KeepAlive);
    first.setBehaviour(behaviour);
    second.setBehaviour(behaviour);
    HttpClient client;
    client.setLimits(patientLimits());

    {
        const CaseEnvironment environment("http_proxy=" + first.address("http"));
        for (const char *address : { "http://a.example/1", "http://a.example/2", "http://b.example/3" }) {
            const auto result = boundedCall(client, [&] { return client.get(QString::fromLatin1(address)); });
            QVERIFY2(result, "the call hung");
            QCOMPARE(bodyOf(*result), QByteArray("kept"));
        }
    }
    {
        const CaseEnvironment environment("http_proxy=" + second.address("http"));
        const auto result
            = boundedCall(client, [&] { return client.get(QStringLiteral("http://b.example/4")); });
        QVERIFY2(result, "the call hung");
        QCOMPARE(bodyOf(*result), QByteArray("kept"));
    }

    QList<int> firstConnections;
    for (const ProxiedRequest &request : first.requests())
        firstConnections += request.connection;
    QCOMPARE(firstConnections, QList<int>({ 1, 1, 2 }));
    QCOMPARE(second.requests().size(), 1);
}

// The line that says which proxy is used names it, and whether it has
// credentials, but never the user or password of the proxy or of the
// address. It is a debug line of corvane.net, switched by the category's
// rules or by CORVANE_PROXY_DEBUG, and by nothing else.
void TestProxy::debugLineShowsNoCredentials_data()
{
    QTest::addColumn<QByteArray>("shorthand"); // CORVANE_PROXY_DEBUG; empty: unset
    QTest::addColumn<QString>("rules"); // logging rules, as QT_LOGGING_RULES holds them
    QTest::addColumn<bool>("printed");

    QTest::newRow("CORVANE_PROXY_DEBUG=1") << QByteArray("1") << QString() << true;
    QTest::newRow("corvane.net.debug=true") << QByteArray() << u"corvane.net.debug=true"_s << true;
    QTest::newRow("neither") << QByteArray() << QString() << false;
    QTest::newRow("another category's debug") << QByteArray() << u"corvane.feeds.debug=true"_s << false;
}

void TestProxy::debugLineShowsNoCredentials()
{
    QFETCH(QByteArray, shorthand);
    QFETCH(QString, rules);
    QFETCH(bool, printed);

    const CaseEnvironment environment("http_proxy=http://u5er:s3cret@127.0.0.1:3128");
    const ScopedEnv debug(
        "CORVANE_PROXY_DEBUG", shorthand.isEmpty() ? std::nullopt : std::optional(shorthand));
    QLoggingCategory::setFilterRules(rules);
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            lines += QString::number(type) + u' ' + QString::fromLatin1(context.category) + u' ' + message;
        });

    DesktopProxySettings desktop;
    chooseSystemProxy(*readHttpAddress("http://feeduser:feedpw@feeds.example/rss"), desktop);

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});
    const QString line = QString::number(QtDebugMsg)
        + u" corvane.net corvane proxy: http://feeds.example:80 via http://127.0.0.1:3128 with credentials "
          "(chosen by http_proxy)"_s;
    QCOMPARE(lines, printed ? QStringList { line } : QStringList());
}

// A desktop proxy the client cannot speak fails the request, as the same
// value in the environment does; nothing goes out directly.
void TestProxy::desktopProxyOfAnUnspokenKindFails()
{
    const CaseEnvironment environment("");
    const StandInDesktop desktop({ "socks4://u5er:s3cret@127.0.0.1:1080" });
    LoopbackServer origin;
    origin.setHandler([](const RecordedRequest &) { return Reply::ok("direct", "text/plain"); });
    HttpClient client;
    client.setLimits(patientLimits());

    const auto result = boundedCall(client, [&] { return client.get(origin.url("/feed")); });

    QVERIFY2(result, "the call hung");
    const auto *failed = std::get_if<HttpFailure>(&*result);
    QVERIFY2(failed, bodyOf(*result));
    QVERIFY2(failed->reason.contains(u"socks4"), qPrintable(failed->reason));
    QVERIFY2(
        !failed->reason.contains(u"s3cret") && !failed->reason.contains(u"u5er"), qPrintable(failed->reason));
    QCOMPARE(origin.requests().size(), 0);
}

// One question per site: other paths of the same site (a redirection, the
// next request) take the kept answer; another port is another site.
void TestProxy::desktopAnswersAreKeptPerSite()
{
    const CaseEnvironment environment("");
    const StandInDesktop desktop({ "direct://" });
    LoopbackServer origin;
    LoopbackServer other;
    origin.setRoutes({ { "/old", Reply::redirect("/new") }, { "/new", Reply::ok("ok", "text/plain") } });
    other.setHandler([](const RecordedRequest &) { return Reply::ok("ok", "text/plain"); });
    HttpClient client;
    client.setLimits(patientLimits());

    QCOMPARE(bodyOf(client.get(origin.url("/old"))), QByteArray("ok"));
    QCOMPARE(bodyOf(client.get(origin.url("/new?again"))), QByteArray("ok"));
    HttpClient secondClient;
    QCOMPARE(bodyOf(secondClient.get(origin.url("/new"))), QByteArray("ok"));
    QCOMPARE(bodyOf(client.get(other.url("/feed"))), QByteArray("ok"));

    const QList<QUrl> asked = desktop.asked();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).port(), origin.port());
    QCOMPARE(asked.at(1).port(), other.port());
}

// A desktop that never answers fails the request like an unreachable proxy
// once the lookup's bound has passed; nothing goes out directly.
void TestProxy::hangingDesktopLookupIsCutShort()
{
    const CaseEnvironment environment("");
    StandInDesktop desktop({ "direct://" });
    desktop.hang();
    LoopbackServer origin;
    HttpClient client;
    client.setLimits(patientLimits());

    QElapsedTimer waited;
    waited.start();
    const auto result = boundedCall(client, [&] { return client.get(origin.url("/feed")); });

    QVERIFY2(result, "the call hung");
    qInfo("the request failed after %lld ms", static_cast<long long>(waited.elapsed()));
    const QByteArray reason = bodyOf(*result);
    QVERIFY2(reason.contains("gave no answer within 5 s"), reason);
    QCOMPARE(origin.requests().size(), 0);
}

// Closing the window aborts the client and ends it; a lookup still hanging
// holds up neither. The abort shows in the reason: a wait that ran out its
// bound instead would say so.
void TestProxy::hangingDesktopLookupHoldsNeitherAbortNorEnd()
{
    const CaseEnvironment environment("");
    StandInDesktop desktop({ "direct://" });
    desktop.hang();
    LoopbackServer origin;
    auto client = std::make_unique<HttpClient>();
    client->setLimits(patientLimits());

    auto call = std::async(std::launch::async, [&] { return client->get(origin.url("/feed")); });
    QVERIFY(desktop.waitUntilAsked(1));
    client->abort();
    QVERIFY2(call.wait_for(callBound) == std::future_status::ready, "abort() waited for the lookup");
    const QByteArray reason = bodyOf(call.get());
    QVERIFY2(reason.contains("the client was stopped"), reason);

    auto end = std::async(std::launch::async, [&] { client.reset(); });
    QVERIFY2(end.wait_for(callBound) == std::future_status::ready, "the client's end waited for the lookup");
    QVERIFY(desktop.asked().size() == 1);
}

// A lookup that hangs past its bound fails its own request and is left to
// itself: other sites are asked at once on threads of their own, and the
// next request for the hanging site asks again instead of joining a lookup
// that may never return.
void TestProxy::hangingDesktopLookupHoldsUpNoOtherSite()
{
    StandInDesktop desktop({ "direct://" });
    desktop.hangOn("stuck.example");
    DesktopProxySettings settings;

    const QString reason = reasonOf(settings.proxiesFor(QUrl("http://stuck.example/feed")));
    QVERIFY2(reason.contains("gave no answer within 5 s"), qPrintable(reason));

    for (int i = 0; i < 10; ++i) {
        const QUrl other(u"http://site%1.example/feed"_s.arg(i));
        const DesktopProxyAnswer answer = settings.proxiesFor(other);
        QVERIFY2(
            std::holds_alternative<QStringList>(answer), qPrintable(other.toString() + reasonOf(answer)));
        QCOMPARE(std::get<QStringList>(answer), QStringList { "direct://" });
    }

    DesktopProxySettings again;
    auto waiting
        = std::async(std::launch::async, [&] { return again.proxiesFor(QUrl("http://stuck.example/")); });
    QVERIFY(desktop.waitUntilAsked(12));
    again.abort();
    QVERIFY2(waiting.wait_for(callBound) == std::future_status::ready, "abort() waited for the lookup");
    QCOMPARE(desktop.asked().last().host(), u"stuck.example"_s);
}

// Threads stuck in the desktop's settings are capped: with as many hanging
// as the cap allows, the next request fails at once, unasked, and says why
// in corvane.net, rather than adding another stuck thread.
void TestProxy::hangingDesktopLookupsAreCapped()
{
    StandInDesktop desktop({ "direct://" });
    desktop.hang();
    std::vector<std::unique_ptr<DesktopProxySettings>> clients;
    std::vector<std::future<DesktopProxyAnswer>> waiting;
    for (int i = 0; i < maxUnfinishedDesktopProxyLookups; ++i) {
        clients.push_back(std::make_unique<DesktopProxySettings>());
        waiting.push_back(std::async(std::launch::async, [client = clients.back().get(), i] {
            return client->proxiesFor(QUrl(u"http://hanging%1.example/"_s.arg(i)));
        }));
    }
    QVERIFY(desktop.waitUntilAsked(maxUnfinishedDesktopProxyLookups));

    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type == QtWarningMsg)
                warnings += QString::fromLatin1(context.category) + u' ' + message;
        });
    DesktopProxySettings next;
    const QString reason = reasonOf(next.proxiesFor(QUrl("http://one-more.example/")));
    qInstallMessageHandler(previous);

    for (const auto &client : clients)
        client->abort();
    for (auto &answer : waiting)
        QVERIFY(answer.wait_for(callBound) == std::future_status::ready);
    QVERIFY2(reason.contains("too many lookups"), qPrintable(reason));
    QCOMPARE(desktop.asked().size(), maxUnfinishedDesktopProxyLookups);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().startsWith(u"corvane.net desktop proxy lookups: %1 earlier calls still hang"_s.arg(
            maxUnfinishedDesktopProxyLookups)),
        qPrintable(warnings.first()));
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
