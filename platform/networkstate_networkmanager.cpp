// The network coming up, as NetworkManager reports it on the system bus.

#include "platform/desktop.h"

#include <QDBusConnection>
#include <QObject>

namespace platform {

namespace {

const QString networkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString networkManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString stateChanged = QStringLiteral("StateChanged");
// NM_STATE_CONNECTED_GLOBAL: connected, and the internet reachable. Only a
// local or site connection is not enough to reach the service.
constexpr uint connectedGlobally = 70;

class NetworkStateListener : public QObject {
    Q_OBJECT

public:
    explicit NetworkStateListener(std::function<void()> cameUp) : m_cameUp(std::move(cameUp)) { }

public Q_SLOTS:
    void stateChanged(uint state)
    {
        const bool up = state == connectedGlobally;
        // NetworkManager says so once per change; a repeat is no new network.
        if (up && !m_up)
            m_cameUp();
        m_up = up;
    }

private:
    std::function<void()> m_cameUp;
    bool m_up = false;
};

} // namespace

std::unique_ptr<QObject> watchNetworkComingUp(std::function<void()> cameUp)
{
    auto listener = std::make_unique<NetworkStateListener>(std::move(cameUp));
    // Any sender: naming NetworkManager's bus name would have Qt ask the bus
    // for its owner and wait for the answer. Adding the match waits for
    // nothing. The listener's end takes the match away again.
    QDBusConnection::systemBus().connect(QString(), networkManagerPath, networkManagerInterface, stateChanged,
        listener.get(), SLOT(stateChanged(uint)));
    return listener;
}

} // namespace platform

#include "networkstate_networkmanager.moc"
