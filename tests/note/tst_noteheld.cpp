// The real note holds its countdown while someone could be reading it: the
// pointer rests on it (moved there by xdotool on Xvfb with a window manager),
// or the user is away (a stand-in org.freedesktop.ScreenSaver on a private
// session bus says how long the session has been idle).

#include "tests/note/notefixtures.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/tempworkdir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
// The notes here count down two seconds, a tick a second: a note still there
// after this many held ticks would have closed had they not been held.
constexpr int heldTicks = 3;

} // namespace

// The screen saver service of a desktop session, as far as the note asks it.
class StandInScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    uint idleMs = 0;
    // The note asks at each tick of its countdown, which starts as it
    // appears.
    int asked = 0;

public Q_SLOTS:
    uint GetSessionIdleTime()
    {
        ++asked;
        return idleMs;
    }
};

class TestNoteHeld : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(runtime.isValid());
    }

    // The note appears under the pointer, which stays there: its two-second
    // countdown waits; the pointer moves off and the note closes.
    void pointerOnTheNoteHoldsTheCountdown()
    {
        VirtualX11Display x11;
        QVERIFY2(x11.isRunning(), qPrintable(x11.error()));
        X11WindowManager windowManager(x11.display());
        QVERIFY2(windowManager.isRunning(), qPrintable(windowManager.error()));
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("2", "-1", "0"));

        // Just inside the first place's lower right corner.
        runTool(x11.display(), QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("740") });
        NoteLog log;
        Note note(x11.display(), runtime.path(), dir.path(), QStringLiteral("悬停"), NoteLog::environment(),
            log.path());
        QTRY_VERIFY_WITH_TIMEOUT(
            !outerRectOfWindowTitled(x11.display(), QStringLiteral("悬停")).isNull(), waitBound);
        QVERIFY(outerRectOfWindowTitled(x11.display(), QStringLiteral("悬停")).contains(1000, 740));

        QTRY_VERIFY2_WITH_TIMEOUT(
            log.count("Countdown held") >= heldTicks || !note.isRunning(), log.text().constData(), waitBound);
        QVERIFY2(note.isRunning(), "closed under the pointer");
        runTool(x11.display(), QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QStringLiteral("10"), QStringLiteral("10") });
        QVERIFY2(note.process().waitForFinished(waitBound), "did not close once the pointer left");
        QCOMPARE(note.process().exitCode(), 0);
    }

    void awayUserHoldsTheCountdown_data()
    {
        QTest::addColumn<uint>("idleMs");
        QTest::addColumn<bool>("holds");

        QTest::newRow("idle two minutes: away, held") << 120000u << true;
        QTest::newRow("idle exactly a minute: away, held") << 60000u << true;
        QTest::newRow("idle half a minute: there, counts down") << 30000u << false;
    }

    void awayUserHoldsTheCountdown()
    {
        QFETCH(uint, idleMs);
        QFETCH(bool, holds);

        PrivateSessionBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.error()));
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stand-in"));
        const auto disconnect
            = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("stand-in")); });
        StandInScreenSaver screenSaver;
        screenSaver.idleMs = idleMs;
        QVERIFY(connection.registerObject(
            QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver, QDBusConnection::ExportAllSlots));
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("2", "-1", "0"));
        QProcess note;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No X11 here: the desktop's idle time comes from the session bus.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        note.setProcessEnvironment(environment);
        note.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        note.setWorkingDirectory(dir.path());
        note.start(plimsorPath(),
            { QStringLiteral("离开"), QStringLiteral("文章"), QStringLiteral("http://example.invalid/a"),
                QStringLiteral("57"), QStringLiteral("abc") });
        QVERIFY(note.waitForStarted(waitBound));
        const auto stop = qScopeGuard([&note] {
            note.kill();
            note.waitForFinished(waitBound);
        });

        // The test's own event loop answers the note's calls meanwhile; the
        // note asks once a tick.
        QTRY_VERIFY_WITH_TIMEOUT(screenSaver.asked > 0 || note.state() != QProcess::Running, waitBound);
        if (!holds) {
            // A note that held here would hold for ever.
            QTRY_VERIFY_WITH_TIMEOUT(note.state() == QProcess::NotRunning, waitBound);
            QCOMPARE(note.exitCode(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            screenSaver.asked >= heldTicks || note.state() != QProcess::Running, waitBound);
        QVERIFY2(note.state() == QProcess::Running, "closed while the user was away");

        // The user is back.
        screenSaver.idleMs = 0;
        QTRY_VERIFY_WITH_TIMEOUT(note.state() == QProcess::NotRunning, waitBound);
        QCOMPARE(note.exitCode(), 0);
    }
};

QTEST_MAIN(TestNoteHeld)
#include "tst_noteheld.moc"
