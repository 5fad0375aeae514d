// The real program, started as the main program starts it: five values, the
// working directory holding config.xml.

#include "tests/note/notefixtures.h"
#include "tests/support/processcode.h"
#include "tests/support/tempworkdir.h"

#include <QProcess>
#include <QTest>

namespace {

QString plimsorPath()
{
    return qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/plimsor");
}

const QStringList articleValues { QStringLiteral("博客"), QStringLiteral("文章"),
    QStringLiteral("http://example.invalid/a"), QStringLiteral("57"), QStringLiteral("abc") };

} // namespace

class TestPlimsorProcess : public QObject {
    Q_OBJECT

    static void start(QProcess &plimsor, const TempWorkDir &dir, const NoteLog *log = nullptr)
    {
        if (log) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(NoteLog::environment());
            plimsor.setProcessEnvironment(environment);
            plimsor.setStandardErrorFile(log->path());
        }
        plimsor.setWorkingDirectory(dir.path());
        plimsor.start(plimsorPath(), articleValues);
        QVERIFY(plimsor.waitForStarted(10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
    }

    // A sound that cannot be played (no audio device here, or no WAV at all)
    // changes nothing.
    void countdownEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("sound"); // null: no sound.wav

        QTest::newRow("no sound.wav") << QByteArray();
        QTest::newRow("sound.wav") << silentWav();
        QTest::newRow("sound.wav that is no WAV") << QByteArray("not a wave file");
    }

    void countdownEndsTheProcess()
    {
        QFETCH(QByteArray, sound);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("1", "-1", "0"));
        if (!sound.isNull())
            dir.writeFile("sound.wav", sound);
        QProcess plimsor;
        start(plimsor, dir);

        QVERIFY2(plimsor.waitForFinished(20000), "the note did not close itself");
        QCOMPARE(plimsor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(plimsor.exitCode(), 0);
    }

    // Without the countdown the note stays: what ended the process above was
    // the countdown, not a failed start. The media libraries are loaded only
    // for a sound.wav. A second note with a countdown twice as long, started
    // once the first is shown, is the clock: when it has come and gone, the
    // first has been up long enough for its countdown to have run and the
    // process to have ended.
    void withoutCountdownTheNoteStays_data()
    {
        QTest::addColumn<bool>("withSound");

        QTest::newRow("no sound.wav: media stack not loaded") << false;
        QTest::newRow("sound.wav: media stack loaded") << true;
    }

    void withoutCountdownTheNoteStays()
    {
        QFETCH(bool, withSound);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("1", "0", "0"));
        if (withSound)
            dir.writeFile("sound.wav", silentWav());
        NoteLog log;
        QProcess plimsor;
        start(plimsor, dir, &log);
        QTRY_VERIFY2_WITH_TIMEOUT(
            log.count("Shown") > 0 || plimsor.state() != QProcess::Running, log.text().constData(), 20000);

        TempWorkDir clockDir;
        clockDir.writeFile("config.xml", noteConfig("2", "-1", "0"));
        QProcess clock;
        start(clock, clockDir);
        // The event loop runs meanwhile, so that an end of the first note
        // would be seen too.
        QTRY_VERIFY2_WITH_TIMEOUT(
            clock.state() == QProcess::NotRunning, "the note with a countdown did not close itself", 20000);
        QCOMPARE(plimsor.state(), QProcess::Running);
        if (QFile::exists(QStringLiteral("/proc/self/maps")))
            QCOMPARE(loadsCode(plimsor.processId(), u"libQt6Multimedia"), withSound);
        plimsor.kill();
        QVERIFY(plimsor.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestPlimsorProcess)
#include "tst_plimsorprocess.moc"
