// A program left alone all day: the machine sleeps in the middle of a long
// pause, and on waking the next blog is asked as soon as the network is up,
// not when the pause would have ended. logind and NetworkManager are
// stand-ins on a private bus that the process takes for its system bus; the
// window hears them through its own listeners, as on a desktop. The tray's
// tooltip follows the worker through it all.

#include "main/engine/statustexts.h"
#include "main/ui/formtexts.h"
#include "main/ui/trayicon.h"
#include "tests/e2e/mainwindowrun.h"
#include "tests/support/answerbuilders.h"
#include "tests/support/desktopservices.h"
#include "tests/support/standinsystemservices.h"

namespace {

namespace S = StatusText;
constexpr int waitBound = 10000;

// The next-blog requests the service has seen; the account check left out.
qsizetype blogRequests(const MainWindowRun &run)
{
    qsizetype count = 0;
    for (const QByteArray &body : run.serviceBodies())
        count += body.startsWith("action=get");
    return count;
}

} // namespace

class TestWake : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> systemBus;
    std::unique_ptr<ScopedEnv> systemBusAddress;
    std::unique_ptr<StandInSystemServices> services;

private Q_SLOTS:
    void initTestCase()
    {
        systemBus = std::make_unique<PrivateSessionBus>();
        QVERIFY2(systemBus->isRunning(), qPrintable(systemBus->error()));
        // Before anything in the process asks for the system bus.
        systemBusAddress
            = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", systemBus->address().toUtf8());
        services = std::make_unique<StandInSystemServices>(
            systemBus->address(), StandInSystemServices::connectedGlobally);
        QVERIFY2(services->error().isEmpty(), qPrintable(services->error()));
    }

    void cleanupTestCase()
    {
        services.reset();
        systemBusAddress.reset();
        systemBus.reset();
    }

    // The network is up again when the machine wakes, or comes up a little
    // later (NetworkManager connects again after the wake).
    void aWakeDuringALongPauseAsksForTheNextBlog_data()
    {
        QTest::addColumn<bool>("networkUpAtWake");
        QTest::newRow("network up at the wake") << true;
        QTest::newRow("network up after the wake") << false;
    }

    void aWakeDuringALongPauseAsksForTheNextBlog()
    {
        QFETCH(bool, networkUpAtWake);
        services->setNetworkState(StandInSystemServices::connectedGlobally);

        MainWindowRun run("10000");
        ServiceScript script;
        script.blogReplies = { Reply::ok(blogAnswer("b", "57", run.server.url("/feed"))) };
        script.feeds = { { "/feed", { feedReply("t", "http://blog.example/1") } } };
        run.serve(script);
        run.openWindow();
        run.clickStartStop();
        run.waitForAccountCheck();
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(S::pausing), waitBound);
        QTRY_VERIFY_WITH_TIMEOUT(
            run.form->rztrycn1->toolTip().contains(FormText::trayPausing.section("%1", 0, 0)), waitBound);
        QCOMPARE(blogRequests(run), 1);

        services->announceSleep();
        if (!networkUpAtWake)
            services->setNetworkState(StandInSystemServices::disconnected);
        services->announceWake();
        if (!networkUpAtWake) {
            // The worker has heard the wake and waits for the network.
            QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(S::machineWoke), waitBound);
            run.settle();
            QCOMPARE(blogRequests(run), 1);
            services->setNetworkState(StandInSystemServices::connectedGlobally);
        }

        // The next request: the service has no more blogs, which ends the
        // worker, and the tray says why.
        QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(S::exitWorker), waitBound);
        QCOMPARE(blogRequests(run), 2);
        QCOMPARE(run.log().mid(run.log().indexOf(S::pausing) + 1),
            QStringList({ S::machineWoke, noMoreBlogs, S::exitWorker }));
        QCOMPARE(run.form->rztrycn1->toolTip(),
            FormText::windowCaption + "\n" + FormText::trayStoppedByService.arg(noMoreBlogs));
    }
};

QTEST_MAIN(TestWake)
#include "tst_wake.moc"
