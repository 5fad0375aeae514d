// The network's state through Qt's network information, whose backend on
// this platform is NetworkManager's.

#include "platform/desktop.h"

#include <QNetworkInformation>
#include <QObject>

namespace platform {

namespace {

// Only a connection to the internet reaches the service; a local or site
// connection is no better than none. NetworkManager asleep or still
// connecting is neither: Qt calls it unknown.
NetworkReach reachOf(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
        return NetworkReach::Online;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return NetworkReach::Offline;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkReach::Unknown;
}

QNetworkInformation *networkInformation()
{
    // NetworkManager's backend by name: another one (GLib's) guesses from
    // the routes alone, which a tunnel or a captive portal fools. Where it
    // does not load, each watch asks again, since NetworkManager may have
    // started since.
    if (QNetworkInformation *loaded = QNetworkInformation::instance())
        return loaded;
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        return nullptr;
    return QNetworkInformation::instance();
}

} // namespace

std::unique_ptr<QObject> watchNetworkState(std::function<void(NetworkReach)> changed)
{
    auto watch = std::make_unique<QObject>();
    QNetworkInformation *information = networkInformation();
    if (!information) {
        changed(NetworkReach::Unknown);
        return watch;
    }
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, watch.get(),
        [changed](QNetworkInformation::Reachability reachability) { changed(reachOf(reachability)); });
    changed(reachOf(information->reachability()));
    return watch;
}

} // namespace platform
