// The real note keeps quiet while the user presents: with a full-screen window
// active under the window manager, or with the desktop's do-not-disturb on (a
// stand-in org.freedesktop.Notifications on a private session bus whose
// Inhibited is true; GNOME's show-banners set to false), a new note stays
// unmapped and silent; once that ends it appears, plays its sound and only
// then starts its countdown.

#include "tests/note/notefixtures.h"
#include "tests/note/quietdesktop.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/processcode.h"
#include "tests/support/tempworkdir.h"

#include <QTemporaryDir>
#include <QTest>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
const QString noteTitle = QStringLiteral("安静");
const QString presentationTitle = QStringLiteral("演示");
// Just inside the lower right corner of the first note's place on the
// 1024 × 768 screen, and far from it.
const QStringList pointerOnNote { QStringLiteral("1000"), QStringLiteral("740") };
const QStringList pointerAway { QStringLiteral("10"), QStringLiteral("10") };

QString fullScreenWindowPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fullscreen_window");
}

// The window the window manager calls active (_NET_ACTIVE_WINDOW); 0: none.
qulonglong activeWindow(const QString &display)
{
    const QString active = runTool(
        display, QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    return active.section(QLatin1Char(' '), -1).toULongLong(nullptr, 16);
}

} // namespace

class TestNoteQuiet : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(runtime.isValid());
    }

    void quietWhilePresenting_data()
    {
        QTest::addColumn<QString>("quiet");

        QTest::newRow("full-screen window active") << "full screen";
        QTest::newRow("do-not-disturb: notifications inhibited") << "do not disturb";
        QTest::newRow("GNOME's do-not-disturb: show-banners false") << "gnome";
    }

    void quietWhilePresenting()
    {
        QFETCH(QString, quiet);

        QuietX11Desktop session;
        QVERIFY2(session.isReady(), qPrintable(session.error()));
        QuietDesktop &desktop = session.quiet();
        desktop.setDoNotDisturb(quiet == QLatin1String("do not disturb"));
        QVERIFY(desktop.showBanners(quiet != QLatin1String("gnome")));

        QProcess presentation;
        const auto endPresentation = qScopeGuard([&presentation] {
            presentation.kill();
            presentation.waitForFinished(waitBound);
        });
        if (quiet == QLatin1String("full screen")) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), session.display());
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            presentation.setProcessEnvironment(environment);
            presentation.start(fullScreenWindowPath(), { presentationTitle });
            QVERIFY(presentation.waitForStarted(waitBound));
            QTRY_VERIFY_WITH_TIMEOUT(!windowTitled(session.display(), presentationTitle).isEmpty()
                    && activeWindow(session.display())
                        == windowTitled(session.display(), presentationTitle).toULongLong(),
                waitBound);
        }

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("2", "-1", "0"));
        dir.writeFile("sound.wav", silentWav());
        NoteLog log;
        QProcessEnvironment extra = desktop.noteEnvironment(quiet == QLatin1String("gnome"));
        extra.insert(NoteLog::environment());
        // The pointer waits where the note will appear, so the note's
        // two-second countdown holds while the test looks at it: one look
        // (three X tools) can take longer than two seconds on a loaded
        // machine, and a note that came and went between two looks would
        // read as one never shown.
        runTool(session.display(), QStringLiteral("xdotool"),
            QStringList { QStringLiteral("mousemove") } + pointerOnNote);
        Note note(session.display(), runtime.path(), dir.path(), noteTitle, extra, log.path());

        // The note holds, and asks twice more while the quiet lasts; one that
        // paid the quiet no heed would have shown at once and said so
        // instead. The test's own event loop answers the note's questions
        // meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.count("Still held back") >= 2 || log.count("Shown") > 0 || !note.isRunning(), waitBound);
        QVERIFY2(log.count("Still held back") >= 2, log.text().constData());
        QVERIFY2(note.isRunning(), "the note ended unseen");
        QVERIFY2(outerRectOfWindowTitled(session.display(), noteTitle).isNull(), "shown while presenting");
        QVERIFY2(!loadsCode(note.process().processId(), u"libQt6Multimedia"), "its sound played");

        if (quiet == QLatin1String("full screen")) {
            presentation.kill();
            presentation.waitForFinished(waitBound);
        } else if (quiet == QLatin1String("gnome")) {
            QVERIFY(desktop.showBanners(true));
        } else {
            desktop.setDoNotDisturb(false);
        }

        QTRY_VERIFY_WITH_TIMEOUT(!outerRectOfWindowTitled(session.display(), noteTitle).isNull(), waitBound);
        QVERIFY(loadsCode(note.process().processId(), u"libQt6Multimedia"));
        runTool(session.display(), QStringLiteral("xdotool"),
            QStringList { QStringLiteral("mousemove") } + pointerAway);
        // Its countdown started as it appeared, so it ends on its own now.
        QTRY_VERIFY_WITH_TIMEOUT(!note.isRunning(), waitBound);
        QCOMPARE(note.process().exitCode(), 0);
    }
};

QTEST_MAIN(TestNoteQuiet)
#include "tst_notequiet.moc"
