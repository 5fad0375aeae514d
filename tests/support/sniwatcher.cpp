// sni_watcher: a stand-in for the notification area of KDE Plasma or GNOME's
// indicator extension on the session bus (DBUS_SESSION_BUS_ADDRESS). It owns
// org.kde.StatusNotifierWatcher, says a host is there to show the items, and
// keeps the list of registered items. It prints "ready" once it owns the name
// and "item <service>" for each item that registers, so a test can wait for
// both and then act as the host would (Activate, ContextMenu) on the item.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <cstdio>

class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcher(QDBusConnection bus)
        : m_itemOwners(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_itemOwners, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &owner) {
            m_itemOwners.removeWatchedService(owner);
            for (auto it = m_items.begin(); it != m_items.end();) {
                if (it->startsWith(owner)) {
                    Q_EMIT StatusNotifierItemUnregistered(*it);
                    it = m_items.erase(it);
                } else {
                    ++it;
                }
            }
        });
    }

    QStringList registeredItems() const { return m_items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    // An item names itself by its bus name (its object is then at
    // /StatusNotifierItem) or by an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString &serviceOrPath, const QDBusMessage &message)
    {
        const QString service
            = serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() : serviceOrPath;
        const QString path = serviceOrPath.startsWith(QLatin1Char('/'))
            ? serviceOrPath
            : QStringLiteral("/StatusNotifierItem");
        const QString item = service + path;
        m_itemOwners.addWatchedService(service);
        if (!m_items.contains(item))
            m_items.append(item);
        Q_EMIT StatusNotifierItemRegistered(item);
        std::printf("item %s\n", qPrintable(item));
        std::fflush(stdout);
    }

    void RegisterStatusNotifierHost(const QString &) { Q_EMIT StatusNotifierHostRegistered(); }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
    QDBusServiceWatcher m_itemOwners;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    StatusNotifierWatcher watcher(bus);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "sni_watcher: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "sniwatcher.moc"
