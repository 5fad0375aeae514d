// The question the window asks the session bus about the tray as it comes up:
// a panel whose watcher never answers holds the window's thread for a bounded
// moment, not D-Bus's own 25 seconds, and reads as a tray without a D-Bus
// host (so double clicks restore the window, as on an X11 tray).

#include "platform/desktop.h"
#include "tests/support/desktopservices.h"
#include "tests/support/scopedenv.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

namespace {

// Far below D-Bus's own bound and far above the window's: tells the two
// apart on a loaded machine without timing the bound itself.
constexpr qint64 wellBelowDBusBoundMs = 5000;

} // namespace

// A StatusNotifierWatcher that takes every question and answers none, as a
// hung panel does. It lives on the test's own thread, which the question
// blocks, so not even a late answer can come.
class SilentWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")

public Q_SLOTS:
    QDBusVariant Get(const QString &, const QString &, const QDBusMessage &message)
    {
        message.setDelayedReply(true);
        return {};
    }
};

class TestTrayProbe : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<ScopedEnv> busAddress;

private Q_SLOTS:
    void initTestCase()
    {
        bus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(bus->isRunning(), qPrintable(bus->error()));
        // Before anything in the process asks for the session bus.
        busAddress = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    }

    void hungWatcherHoldsTheWindowOnlyBriefly()
    {
        QDBusConnection panel = QDBusConnection::connectToBus(bus->address(), QStringLiteral("panel"));
        const auto disconnect
            = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("panel")); });
        SilentWatcher watcher;
        QVERIFY(panel.registerObject(
            QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllSlots));
        QVERIFY(panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        QElapsedTimer asked;
        asked.start();
        const bool doubleClicks = platform::trayReportsDoubleClicks();
        const qint64 heldMs = asked.elapsed();

        QVERIFY2(heldMs < wellBelowDBusBoundMs, qPrintable(QStringLiteral("held %1 ms").arg(heldMs)));
        QVERIFY(doubleClicks);
    }

    // No panel at all: answered at once, and no service is started for it.
    void noWatcherMeansAnX11Tray() { QVERIFY(platform::trayReportsDoubleClicks()); }
};

QTEST_MAIN(TestTrayProbe)
#include "tst_trayprobe.moc"
