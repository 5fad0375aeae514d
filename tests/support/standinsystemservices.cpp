/*
 * Plays NetworkManager and logind on the bus at a given address. One private connection owns both
 * names and exports a NetworkManager object, which lives on a thread of its own and answers reads
 * of its properties there. The test's calls send PropertiesChanged, PrepareForSleep and TestMarker
 * signals on that same connection. The connection is opened under a fixed name, and the destructor
 * drops it by that name before it stops the thread.
 */
#include "tests/support/standinsystemservices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>

namespace {

const QString networkManagerName = QStringLiteral("org.freedesktop.NetworkManager");
const QString networkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString loginName = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString connectionName = QStringLiteral("stand-in system services");

// NMConnectivityState: full, or none.
constexpr unsigned connectivityFull = 4;
constexpr unsigned connectivityNone = 1;

} // namespace

// Exports State and Connectivity as read-only D-Bus properties; only State is stored, and
// Connectivity is worked out from it on each read.
class StandInNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)

public:
    explicit StandInNetworkManager(unsigned state) : m_state(state) { }
    uint state() const { return m_state; }
    uint connectivity() const
    {
        // For example, state 70 gives 4 (full), while 60, 50 or 20 give 1 (none).
        return m_state == StandInSystemServices::connectedGlobally ? connectivityFull : connectivityNone;
    }
    void setState(unsigned state) { m_state = state; }

private:
    // Atomic because setState() runs on the test's thread while property reads are answered on the
    // services' thread.
    std::atomic<unsigned> m_state;
};

struct StandInSystemServices::Services {
    QThread thread;
    StandInNetworkManager networkManager;
    // Starts as an unconnected placeholder; the constructor replaces it with the named connection.
    QDBusConnection connection { QString() };
    QString error;

    explicit Services(unsigned state) : networkManager(state) { }
};

StandInSystemServices::StandInSystemServices(const QString &busAddress, unsigned networkState)
    : m_services(std::make_unique<Services>(networkState))
{
    Services &s = *m_services;
    s.thread.start();
    // Moved to the running thread, the object has its property reads handled there, even while the
    // test's own thread is blocked.
    s.networkManager.moveToThread(&s.thread);
    s.connection = QDBusConnection::connectToBus(busAddress, connectionName);
    // When the bus cannot be reached, error() says so and nothing is registered or owned.
    if (!s.connection.isConnected()) {
        s.error = QStringLiteral("cannot connect to the bus: %1").arg(s.connection.lastError().message());
        return;
    }
    // Only properties are exported. logind's name is requested only after NetworkManager's name is
    // owned, and either failure leaves error() set.
    if (!s.connection.registerObject(
            networkManagerPath, &s.networkManager, QDBusConnection::ExportAllProperties))
        s.error = QStringLiteral("cannot register NetworkManager's object");
    else if (!s.connection.registerService(networkManagerName) || !s.connection.registerService(loginName))
        s.error
            = QStringLiteral("cannot own the services' names: %1").arg(s.connection.lastError().message());
}

StandInSystemServices::~StandInSystemServices()
{
    // The object is withdrawn and the named connection closed first, and only then is the thread
    // stopped.
    m_services->connection.unregisterObject(networkManagerPath);
    QDBusConnection::disconnectFromBus(connectionName);
    // The object goes after its thread, with no events left to take.
    m_services->thread.quit();
    m_services->thread.wait();
}

QString StandInSystemServices::error() const
{
    return m_services->error;
}

void StandInSystemServices::setNetworkState(unsigned state)
{
    m_services->networkManager.setState(state);
    // PropertiesChanged carries the interface name, the map of changed properties and an empty
    // list of invalidated ones.
    QDBusMessage changed = QDBusMessage::createSignal(networkManagerPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // Connectivity is read after setState(), so it matches the new state: setNetworkState(60)
    // sends State 60 with Connectivity 1.
    const QVariantMap properties { { QStringLiteral("State"), QVariant::fromValue(uint(state)) },
        { QStringLiteral("Connectivity"), QVariant::fromValue(m_services->networkManager.connectivity()) } };
    changed << networkManagerName << properties << QStringList();
    m_services->connection.send(changed);
}

void StandInSystemServices::announceSleep()
{
    // PrepareForSleep(true) from logind's path and manager interface; announceWake() sends the
    // same signal with false.
    m_services->connection.send(
        QDBusMessage::createSignal(loginPath, loginManagerInterface, QStringLiteral("PrepareForSleep"))
        << true);
}

void StandInSystemServices::announceWake()
{
    m_services->connection.send(
        QDBusMessage::createSignal(loginPath, loginManagerInterface, QStringLiteral("PrepareForSleep"))
        << false);
}

void StandInSystemServices::sendMarker(unsigned number)
{
    m_services->connection.send(
        QDBusMessage::createSignal(networkManagerPath, networkManagerName, QStringLiteral("TestMarker"))
        << uint(number));
}

#include "standinsystemservices.moc"
