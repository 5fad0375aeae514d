// Start at login (--start) before the network is up: the account check that
// cannot reach the service is tried again after 1, 2, 4... minutes, at most 15
// apart, with the status lines of a click, until the service answers; a click
// of the user's ends the tries, and a click's own check is never retried. The
// test fires the window's retry clock itself instead of waiting minutes; the
// service refuses connections (nothing listens on its port) until it is up.
// Where NetworkManager says the network came up, the next try comes at once;
// here a stand-in on a private bus, which the process takes for the system
// bus, says so, and the window hears it through Qt's network information.

#include "main/engine/retrydelay.h"
#include "main/engine/statustexts.h"
#include "main/ui/loginretries.h"
#include "tests/e2e/mainwindowrun.h"
#include "tests/support/desktopservices.h"
#include "tests/support/refusingport.h"
#include "tests/support/standinsystemservices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <optional>

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

const QString checking = StatusText::checkingAccount;
const QString unreachable = StatusText::accountCheckUnreachable;
const QString startCaption = StatusText::startCaption;
constexpr int waitBound = 10000;

// NetworkManager's states (NMState) the window goes by.
constexpr uint disconnected = StandInSystemServices::disconnected;
constexpr uint connectedLocally = StandInSystemServices::connectedLocally;
constexpr uint connectedToSite = StandInSystemServices::connectedToSite;
constexpr uint connectedGlobally = StandInSystemServices::connectedGlobally;

// The tries' clock, fired by the test.
class ManualRetryClock : public RetryClock {
public:
    QList<milliseconds> delays; // each wait asked for, in order
    bool isPending() const { return bool(m_due); }

    void startOnce(milliseconds delay, std::function<void()> due) override
    {
        delays.append(delay);
        m_due = std::move(due);
    }
    void stop() override { m_due = nullptr; }

    void fire()
    {
        QVERIFY(m_due);
        std::exchange(m_due, nullptr)();
    }

private:
    std::function<void()> m_due;
};

// A window whose service refuses every connection until networkDown is
// reset, with the tries' clock in the test's hands.
struct OfflineWindow {
    MainWindowRun run;
    const RefusingPort down;
    std::optional<ScopedEnv> networkDown;
    ManualRetryClock clock;

    OfflineWindow()
    {
        run.serve({});
        networkDown.emplace("CORVANE_SERVICE_HOST", down.hostAndPort());
        run.openWindow();
        run.form->setRetryClockForTesting(&clock);
    }
};

// Hears the stand-in's marker signals on the process's own system bus
// connection, the one the window listens on.
class MarkerListener : public QObject {
    Q_OBJECT

public:
    uint lastHeard = 0;

public Q_SLOTS:
    void heard(uint number) { lastHeard = number; }
};

} // namespace

class TestLoginRetries : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> systemBus;
    std::unique_ptr<ScopedEnv> systemBusAddress;
    std::unique_ptr<StandInSystemServices> services;
    MarkerListener markers;
    uint lastMarker = 0;

    // Sends a marker signal after the states reported so far and returns once
    // the process has heard it: one sender's signals reach a connection in
    // the order sent, and the window's slot for a state runs on its thread
    // before the next message's, so every state sent before has been taken
    // (and a try it started has written its first status line).
    bool sendMarkerAndWait()
    {
        const uint number = ++lastMarker;
        services->sendMarker(number);
        return QTest::qWaitFor([&] { return markers.lastHeard >= number; }, waitBound);
    }

    // NetworkManager's word on the system bus, as it sends it on each change.
    void reportNetworkState(uint state)
    {
        // A call on the process's own connection, answered by the bus once it
        // has taken every earlier message of that connection in: the
        // network information's match for the signal is then in place, and
        // the state cannot be lost.
        QVERIFY(QDBusConnection::systemBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.NetworkManager")));
        services->setNetworkState(state);
    }

private Q_SLOTS:
    void initTestCase()
    {
        systemBus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(systemBus->isRunning(), qPrintable(systemBus->error()));
        // Before anything in the process asks for the system bus.
        systemBusAddress
            = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address().toUtf8());
        services = std::make_unique<StandInSystemServices>(systemBus->address(), disconnected);
        QVERIFY2(services->error().isEmpty(), qPrintable(services->error()));
        QVERIFY(
            QDBusConnection::systemBus().connect(QString(), QStringLiteral("/org/freedesktop/NetworkManager"),
                QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("TestMarker"), &markers,
                SLOT(heard(uint))));
        // The bus may take the match in only after a first marker went out;
        // once one is heard, every later one is.
        QVERIFY(QTest::qWaitFor(
            [&] {
                services->sendMarker(++lastMarker);
                return QTest::qWaitFor([&] { return markers.lastHeard > 0; }, 200);
            },
            waitBound));
    }

    // Each case starts with the network down, whatever the last one left.
    void init()
    {
        reportNetworkState(disconnected);
        QVERIFY(sendMarkerAndWait());
    }

    void cleanupTestCase()
    {
        services.reset();
        systemBusAddress.reset();
        systemBus.reset();
    }

    void waitsDoubleUpToAQuarterHour_data()
    {
        QTest::addColumn<int>("failedTries");
        QTest::addColumn<int>("minutesToWait");

        QTest::newRow("after the first failure: 1") << 1 << 1;
        QTest::newRow("second: 2") << 2 << 2;
        QTest::newRow("third: 4") << 3 << 4;
        QTest::newRow("fourth: 8") << 4 << 8;
        QTest::newRow("fifth: 15, not 16") << 5 << 15;
        QTest::newRow("a day of failures: still 15") << 96 << 15;
        QTest::newRow("past any shift's width: still 15") << 1000000 << 15;
    }

    void waitsDoubleUpToAQuarterHour()
    {
        QFETCH(int, failedTries);
        QFETCH(int, minutesToWait);
        QCOMPARE(retryDelay(failedTries), minutes(minutesToWait));
    }

    void startAtLoginOutlastsALateNetwork()
    {
        OfflineWindow offline;
        auto &[run, down, networkDown, clock] = offline;

        run.form->startAtLogin();
        run.waitForAccountCheck();
        for (int fired = 0; fired < 2; ++fired) {
            QCOMPARE(run.lastLine(), unreachable);
            clock.fire();
            run.waitForAccountCheck();
        }
        QCOMPARE(clock.delays, (QList<milliseconds> { minutes(1), minutes(2), minutes(4) }));
        QCOMPARE(
            run.log(), QStringList({ checking, unreachable, checking, unreachable, checking, unreachable }));
        QVERIFY(run.server.requests().isEmpty());

        networkDown.reset();
        clock.fire();
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(StatusText::enterWorker), waitBound);
        QCOMPARE(run.log().mid(6, 3), QStringList({ checking, "欢迎使用！", StatusText::enterWorker }));
        QVERIFY(!clock.isPending());
        QCOMPARE(clock.delays.size(), 3);
        QVERIFY(run.boxes.boxes.isEmpty());
    }

    // The network coming up brings the next try forward, once between two
    // tries of the clock however often the connection comes and goes; a
    // connection that reaches no further than the local network or the site
    // brings nothing forward.
    void theNetworkComingUpTriesAtOnce()
    {
        OfflineWindow offline;
        auto &[run, down, networkDown, clock] = offline;
        run.form->startAtLogin();
        run.waitForAccountCheck();

        for (const uint state : { connectedLocally, connectedToSite, disconnected, connectedToSite })
            reportNetworkState(state);
        QVERIFY(sendMarkerAndWait());
        QCOMPARE(run.log(), QStringList({ checking, unreachable }));

        // A flapping connection, the service still out of reach.
        for (int flap = 0; flap < 10; ++flap) {
            reportNetworkState(connectedGlobally);
            reportNetworkState(disconnected);
        }
        // The early try may be over before the log is looked at.
        QTRY_VERIFY_WITH_TIMEOUT(run.log().size() >= 3, waitBound);
        run.waitForAccountCheck();
        QVERIFY(sendMarkerAndWait());
        QCOMPARE(run.log(), QStringList({ checking, unreachable, checking, unreachable }));
        QCOMPARE(clock.delays, (QList<milliseconds> { minutes(1), minutes(2) }));
        QVERIFY(clock.isPending());

        // The clock's try lets the next network news count again.
        clock.fire();
        run.waitForAccountCheck();
        QCOMPARE(run.log().size(), 6);
        networkDown.reset();
        reportNetworkState(connectedGlobally);
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(StatusText::enterWorker), waitBound);
        QCOMPARE(run.log().mid(6, 3), QStringList({ checking, "欢迎使用！", StatusText::enterWorker }));
        QVERIFY(!clock.isPending());
        QCOMPARE(clock.delays.size(), 3);
    }

    // A click while the window waits for its next try: the click does what
    // it always does (here it resets the button), and no try follows, not
    // even when the network comes up.
    void aClickEndsTheRetries()
    {
        OfflineWindow offline;
        auto &[run, down, networkDown, clock] = offline;
        run.form->startAtLogin();
        run.waitForAccountCheck();
        QVERIFY(clock.isPending());

        run.clickStartStop();
        reportNetworkState(disconnected);
        reportNetworkState(connectedGlobally);
        QVERIFY(sendMarkerAndWait());

        QCOMPARE(run.caption(), startCaption);
        QVERIFY(!clock.isPending());
        QCOMPARE(run.log(), QStringList({ checking, unreachable }));
    }

    // Started by hand, a check that cannot reach the service stays failed.
    void aClickOfItsOwnIsNotRetried()
    {
        OfflineWindow offline;
        auto &[run, down, networkDown, clock] = offline;

        run.clickStartStop();
        run.waitForAccountCheck();

        QCOMPARE(run.log(), QStringList({ checking, unreachable }));
        QVERIFY(clock.delays.isEmpty());
    }
};

QTEST_MAIN(TestLoginRetries)
#include "tst_loginretries.moc"
