// How the client reaches a host by name: both address families raced (RFC
// 8305), so that a route that swallows packets costs one attempt and not the
// whole connect limit, and name lookups that are given up on hold up neither
// the next request nor the client's end. Names are answered by a stand-in
// lookup, so that a test can give a name the addresses it needs.

#include "net/httpclient.h"
#include "net/namelookup.h"
#include "tests/support/boundedcall.h"
#include "tests/support/hangguard.h"
#include "tests/support/loopbackserver.h"

#include <QtTest>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <future>
#include <memory>

using namespace std::chrono_literals;
namespace asio = boost::asio;
using AddressList = QList<QByteArray>;

namespace {

std::vector<asio::ip::address> addressesOf(const AddressList &texts)
{
    std::vector<asio::ip::address> addresses;
    for (const QByteArray &text : texts)
        addresses.push_back(asio::ip::make_address(text.toStdString()));
    return addresses;
}

AddressList textsOf(const std::vector<asio::ip::address> &addresses)
{
    AddressList texts;
    for (const auto &address : addresses)
        texts += QByteArray::fromStdString(address.to_string());
    return texts;
}

// A port on ::1 whose connections are never completed: the listening queue
// holds one connection that is never taken, and the kernel drops every
// further SYN, as a route that swallows packets does.
class SwallowingPort {
public:
    bool listen(quint16 port)
    {
        boost::system::error_code error;
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v6::loopback(), port);
        m_acceptor.open(endpoint.protocol(), error);
        if (!error)
            m_acceptor.bind(endpoint, error);
        if (!error)
            m_acceptor.listen(0, error);
        if (!error)
            m_filler.connect(endpoint, error);
        return !error;
    }

private:
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor { m_io };
    asio::ip::tcp::socket m_filler { m_io };
};

bool hasIpv6Loopback()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code error;
    acceptor.open(asio::ip::tcp::v6(), error);
    if (!error)
        acceptor.bind({ asio::ip::address_v6::loopback(), 0 }, error);
    return !error;
}

// Names the tests use, answered without asking any DNS server.
const QByteArray dualStackName = "dualstack.test";
const QByteArray v4OnlyName = "v4only.test";
const QByteArray stuckName = "stuck.test";

} // namespace

class TestConnecting : public QObject {
    Q_OBJECT

    // The stand-in lookup's answers; a stuck lookup waits for m_release,
    // which the test gives only at its end.
    std::promise<void> m_release;
    std::shared_future<void> m_released { m_release.get_future().share() };
    std::atomic<int> m_stuckLookups { 0 };
    AddressList m_dualStackAddresses;

private Q_SLOTS:
    void initTestCase()
    {
        // The stuck lookup holds its own share of the release: it wakes at
        // the test's end and may still be returning when the test object,
        // and its promise, are gone.
        replaceNameLookup([this, released = m_released](const QByteArray &host) -> NameLookupResult {
            if (host == stuckName) {
                ++m_stuckLookups;
                released.wait();
                return QStringLiteral("released");
            }
            if (host == dualStackName)
                return addressesOf(m_dualStackAddresses);
            if (host == v4OnlyName)
                return addressesOf({ "127.0.0.1" });
            return QStringLiteral("unknown test name");
        });
    }

    void cleanupTestCase()
    {
        m_release.set_value();
        replaceNameLookup({});
    }

    void interleavesFamilies_data()
    {
        QTest::addColumn<AddressList>("resolved");
        QTest::addColumn<AddressList>("tried");

        QTest::newRow("IPv6 first: the families take turns from IPv6")
            << AddressList { "2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2" }
            << AddressList { "2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2" };
        QTest::newRow("IPv4 first: the families take turns from IPv4") << AddressList { "192.0.2.1",
            "2001:db8::1", "192.0.2.2" } << AddressList { "192.0.2.1", "2001:db8::1", "192.0.2.2" };
        QTest::newRow("more of one family: the rest at the end in the resolver's order")
            << AddressList { "2001:db8::1", "2001:db8::2", "2001:db8::3", "192.0.2.1" }
            << AddressList { "2001:db8::1", "192.0.2.1", "2001:db8::2", "2001:db8::3" };
        QTest::newRow("one family only: as resolved")
            << AddressList { "192.0.2.2", "192.0.2.1" } << AddressList { "192.0.2.2", "192.0.2.1" };
        QTest::newRow("nothing") << AddressList {} << AddressList {};
    }

    void interleavesFamilies()
    {
        QFETCH(AddressList, resolved);
        QFETCH(AddressList, tried);
        QCOMPARE(textsOf(interleaveByFamily(addressesOf(resolved))), tried);
    }

    // The name's IPv6 address comes first, as resolvers order them, and its
    // route is broken; the IPv4 address answers. Tried one after another,
    // the first attempt would use up the whole connect limit and the
    // request would fail.
    void racesTheFamilies_data()
    {
        QTest::addColumn<bool>("v6Swallows");
        QTest::newRow("IPv6 swallows the connection") << true;
        QTest::newRow("IPv6 refuses the connection") << false;
    }

    void racesTheFamilies()
    {
        QFETCH(bool, v6Swallows);
        LoopbackServer server;
        server.setRoutes({ { "/feed.xml", Reply::ok("<rss/>") } });

        if (!hasIpv6Loopback())
            QSKIP("this machine has no IPv6 loopback (::1)");
        SwallowingPort swallowing;
        if (v6Swallows && !swallowing.listen(server.port()))
            QSKIP("the port of the test server is taken on ::1");
        m_dualStackAddresses = { "::1", "127.0.0.1" };

        HttpClient client;
        HttpLimits limits = patientLimits();
        limits.connectTimeout = 5s;
        client.setLimits(limits);
        const QString address = QStringLiteral("http://%1:%2/feed.xml")
                                    .arg(QString::fromLatin1(dualStackName))
                                    .arg(server.port());
        const auto result = boundedCall(client, [&] { return client.get(address); });
        QVERIFY(result);
        QCOMPARE(bodyOf(*result), QByteArray("<rss/>"));
        QCOMPARE(server.connectionCount(), 1);
    }

    // Nothing answers at all: the race ends at the connect limit like a
    // single attempt would, with the reason.
    void raceEndsAtTheConnectLimit()
    {
        LoopbackServer server;
        if (!hasIpv6Loopback())
            QSKIP("this machine has no IPv6 loopback (::1)");
        SwallowingPort swallowing;
        if (!swallowing.listen(server.port()))
            QSKIP("the port of the test server is taken on ::1");
        m_dualStackAddresses = { "::1" };

        HttpClient client;
        HttpLimits limits = patientLimits();
        limits.connectTimeout = 1s;
        client.setLimits(limits);
        const QString address
            = QStringLiteral("http://%1:%2/").arg(QString::fromLatin1(dualStackName)).arg(server.port());
        const auto result = boundedCall(client, [&] { return client.get(address); });
        QVERIFY(result);
        const auto *failure = std::get_if<HttpFailure>(&*result);
        QVERIFY(failure);
        QVERIFY2(failure->reason.startsWith("cannot connect"), qPrintable(failure->reason));
    }

    // A lookup that never returns is given up at the connect limit and left
    // to itself: the next lookup is answered at once, and neither an abort
    // nor the client's end waits for the stuck one (which the test releases
    // only when it ends).
    void stuckLookupHoldsNothingUp()
    {
        LoopbackServer server;
        server.setRoutes({ { "/feed.xml", Reply::ok("<rss/>") } });
        const QString stuck
            = QStringLiteral("http://%1:%2/").arg(QString::fromLatin1(stuckName)).arg(server.port());
        const QString working
            = QStringLiteral("http://%1:%2/feed.xml").arg(QString::fromLatin1(v4OnlyName)).arg(server.port());

        HttpClient client;
        HttpLimits limits = patientLimits();
        limits.connectTimeout = 300ms;
        client.setLimits(limits);
        const auto givenUp = boundedCall(client, [&] { return client.get(stuck); });
        QVERIFY(givenUp);
        const auto *failure = std::get_if<HttpFailure>(&*givenUp);
        QVERIFY(failure);
        QVERIFY2(failure->reason.startsWith("cannot resolve the host"), qPrintable(failure->reason));

        const auto next = boundedCall(client, [&] { return client.get(working); });
        QVERIFY(next);
        QCOMPARE(bodyOf(*next), QByteArray("<rss/>"));

        // A request waiting on a stuck lookup, cut off as closing the
        // window does, and the client destroyed while the lookup hangs.
        auto waiting = std::make_unique<HttpClient>();
        waiting->setLimits(patientLimits());
        const int stuckBefore = m_stuckLookups.load();
        auto inFlight = std::async(std::launch::async, [&] { return waiting->get(stuck); });
        QTRY_VERIFY_WITH_TIMEOUT(m_stuckLookups.load() > stuckBefore, 10000);
        HangGuard guard("ending a client whose lookup hangs", 20s);
        waiting->abort();
        QVERIFY(std::holds_alternative<HttpFailure>(inFlight.get()));
        waiting.reset();
    }
};

QTEST_GUILESS_MAIN(TestConnecting)
#include "tst_connecting.moc"
