// Real notes held back while the desktop wants quiet (a stand-in
// org.freedesktop.Notifications on a private session bus whose Inhibited is
// true, or GNOME's show-banners set to false), under Xvfb and a window
// manager: no more than a column of them wait, the oldest giving way to later
// ones with a line saying which article went unseen, and each marked in the
// working folder's list of recent articles; once the quiet ends the notes
// that waited come up in one column; a note that cannot take its place in
// the line (a full runtime folder) comes up at once; and asking GNOME's
// switch starts no gsettings process.

#include "statefiles/recentarticles.h"
#include "tests/note/notefixtures.h"
#include "tests/note/quietdesktop.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <unistd.h>

using namespace x11notes;

namespace {

constexpr int waitBound = 30000;

QString titleOf(int note)
{
    return QStringLiteral("候补%1").arg(note);
}

// The link every note the tests start carries.
const QString noteLink = QStringLiteral("http://example.invalid/a");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the working folder's list says of each note, by its blog's name.
QMap<QString, NoteOutcome> outcomesIn(const TempWorkDir &dir)
{
    QMap<QString, NoteOutcome> outcomes;
    for (const RecentArticle &article : RecentArticles(dir.filePath(recentArticlesFileName)).articles())
        outcomes.insert(article.blogName, article.outcome);
    return outcomes;
}

// A runtime folder with the notes' folder in it and room for nothing more:
// a tmpfs of two inodes, mounted for the life of the object. Needs root and
// a system that lets the test mount.
class FullRuntimeFolder {
public:
    FullRuntimeFolder()
    {
        if (!m_folder.isValid())
            return;
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                        { "-t", "tmpfs", "-o", "size=64k,nr_inodes=2,mode=0700", "tmpfs", m_folder.path() })
            == 0;
        if (m_mounted && !QDir(m_folder.path()).mkdir(QStringLiteral("corvane")))
            m_error = QStringLiteral("the notes' folder could not be made");
    }
    ~FullRuntimeFolder()
    {
        if (m_mounted && QProcess::execute(QStringLiteral("umount"), { m_folder.path() }) != 0)
            QProcess::execute(QStringLiteral("umount"), { "-l", m_folder.path() });
    }
    FullRuntimeFolder(const FullRuntimeFolder &) = delete;
    FullRuntimeFolder &operator=(const FullRuntimeFolder &) = delete;

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

class TestNoteHeldBack : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(runtime.isValid());
    }

    void cleanup() { QDir(runtime.filePath(QStringLiteral("corvane"))).removeRecursively(); }

    // Notes are started one after another, each once the one before is
    // held back, so their order in line is the order they were started.
    void atMostAColumnWaits_data()
    {
        QTest::addColumn<QString>("quiet");
        QTest::addColumn<int>("screenHeight");
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("gaveWay"); // the oldest this many

        // A note is 100 pixels high; counted with a 40-pixel title bar and
        // the 6-pixel gap, 400 pixels hold two such notes, 768 five.
        QTest::newRow("do-not-disturb, twice a column: the oldest give way")
            << "do not disturb" << 400 << 4 << 2;
        QTest::newRow("GNOME's switch, twice a column: the oldest give way, no gsettings started")
            << "gnome" << 400 << 4 << 2;
        QTest::newRow("do-not-disturb, fewer than a column: all wait and come")
            << "do not disturb" << 768 << 3 << 0;
    }

    void atMostAColumnWaits()
    {
        QFETCH(QString, quiet);
        QFETCH(int, screenHeight);
        QFETCH(int, notes);
        QFETCH(int, gaveWay);

        QuietX11Desktop session(QSize(1024, screenHeight));
        QVERIFY2(session.isReady(), qPrintable(session.error()));
        QuietDesktop &desktop = session.quiet();
        desktop.setDoNotDisturb(quiet == QLatin1String("do not disturb"));
        QVERIFY(desktop.showBanners(quiet != QLatin1String("gnome")));

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("60", "0", "0"));
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());

        // gsettings, if a note ever starts one, leaves a line in a file and
        // then does its work.
        const QString recorderFolder = scratch.filePath(QStringLiteral("bin"));
        const QString calls = scratch.filePath(QStringLiteral("gsettings.calls"));
        QVERIFY(QDir().mkpath(recorderFolder));
        {
            QFile recorder(recorderFolder + QStringLiteral("/gsettings"));
            QVERIFY(recorder.open(QIODevice::WriteOnly));
            recorder.write("#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(calls)
                + "'\nexec /usr/bin/gsettings \"$@\"\n");
            recorder.close();
            QVERIFY(recorder.setPermissions(recorder.permissions() | QFile::ExeOwner));
        }
        // Always a GNOME session: where do-not-disturb holds the notes,
        // GNOME's switch is asked too, and says nothing against them.
        QProcessEnvironment extra = desktop.noteEnvironment(true);
        extra.insert(NoteLog::environment());
        extra.insert(
            QStringLiteral("PATH"), recorderFolder + QLatin1Char(':') + qEnvironmentVariable("PATH"));

        std::vector<NoteLog> logs(notes);
        const auto logOf = [&logs](int number) -> const NoteLog & { return logs.at(number - 1); };
        std::vector<std::unique_ptr<Note>> started;
        for (int number = 1; number <= notes; ++number) {
            started.push_back(std::make_unique<Note>(
                session.display(), runtime.path(), dir.path(), titleOf(number), extra, logOf(number).path()));
            QTRY_VERIFY_WITH_TIMEOUT(logOf(number).count("Held back") > 0, waitBound);
        }

        // The oldest leave, each saying which article it was for.
        for (int number = 1; number <= gaveWay; ++number) {
            Note &note = *started.at(number - 1);
            QTRY_VERIFY_WITH_TIMEOUT(!note.isRunning(), waitBound);
            QCOMPARE(note.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(note.process().exitCode(), 0);
            const QString log = QString::fromUtf8(logOf(number).text());
            QVERIFY2(log.contains(QLatin1String("gave way")) && log.contains(titleOf(number))
                    && log.contains(noteArticle) && log.contains(noteLink),
                qPrintable(log));
            QCOMPARE(outcomesIn(dir).value(titleOf(number), NoteOutcome::Started), NoteOutcome::GaveWay);
        }
        // The later ones still wait unseen, each having asked again since
        // it was held back.
        for (int number = gaveWay + 1; number <= notes; ++number) {
            QTRY_VERIFY_WITH_TIMEOUT(
                logOf(number).count("Still held back") > 0 || !started.at(number - 1)->isRunning(),
                waitBound);
            QVERIFY2(started.at(number - 1)->isRunning(), qPrintable(titleOf(number) + " ended"));
            QVERIFY2(outerRectOfWindowTitled(session.display(), titleOf(number)).isNull(),
                qPrintable(titleOf(number) + " shown while the desktop wants quiet"));
        }

        if (quiet == QLatin1String("gnome"))
            QVERIFY(desktop.showBanners(true));
        else
            desktop.setDoNotDisturb(false);

        // Those that waited come up, all in the first column (its right edge
        // the screen's; a note not shown has none). The frame is known only
        // after the first mapping, so the place is waited for, not read once.
        for (int number = gaveWay + 1; number <= notes; ++number)
            QTRY_COMPARE_WITH_TIMEOUT(
                outerRectOfWindowTitled(session.display(), titleOf(number)).right(), 1023, waitBound);
        for (int number = 1; number <= gaveWay; ++number)
            QVERIFY(outerRectOfWindowTitled(session.display(), titleOf(number)).isNull());
        for (int number = gaveWay + 1; number <= notes; ++number) {
            QVERIFY2(logOf(number).count("gave way") == 0, logOf(number).text().constData());
            QTRY_COMPARE_WITH_TIMEOUT(
                outcomesIn(dir).value(titleOf(number), NoteOutcome::Started), NoteOutcome::Shown, waitBound);
        }
        QCOMPARE(outcomesIn(dir).size(), notes);

        // Every look at GNOME's switch was made inside the notes.
        QVERIFY2(!QFileInfo::exists(calls), readAll(calls).constData());
    }

    // Without a ticket the note could not count the notes after it and would
    // wait unseen for as long as the quiet lasts, never giving way; it is
    // shown at once instead, and listed as shown.
    void noteWithoutATicketIsShownAtOnce()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a full runtime folder needs root");
        FullRuntimeFolder fullRuntime;
        if (!fullRuntime.isMounted())
            QSKIP("this system does not let the test mount a tmpfs");
        QVERIFY2(fullRuntime.error().isEmpty(), qPrintable(fullRuntime.error()));
        QuietX11Desktop session;
        QVERIFY2(session.isReady(), qPrintable(session.error()));
        QuietDesktop &desktop = session.quiet();
        desktop.setDoNotDisturb(true);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("60", "0", "0"));
        NoteLog log;
        QProcessEnvironment extra = desktop.noteEnvironment(false);
        extra.insert(NoteLog::environment());
        Note note(session.display(), fullRuntime.path(), dir.path(), titleOf(1), extra, log.path());
        QTRY_VERIFY2_WITH_TIMEOUT(!outerRectOfWindowTitled(session.display(), titleOf(1)).isNull(),
            log.text().constData(), waitBound);
        QVERIFY2(log.count("no place in the line") == 1, log.text().constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            outcomesIn(dir).value(titleOf(1), NoteOutcome::Started), NoteOutcome::Shown, waitBound);
        QVERIFY(note.isRunning());
    }

    // A GNOME session whose GSettings schemas are not where GLib looks (GLib
    // ends a program that opens a schema it does not know): the note does
    // not ask the switch, and comes at once.
    void gnomeWithoutItsSchemaShowsTheNote()
    {
        VirtualX11Display x11;
        QVERIFY2(x11.isRunning(), qPrintable(x11.error()));
        X11WindowManager windowManager(x11.display());
        QVERIFY2(windowManager.isRunning(), qPrintable(windowManager.error()));
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("60", "0", "0"));
        QTemporaryDir noSchemas;
        QVERIFY(noSchemas.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        extra.insert(QStringLiteral("XDG_DATA_DIRS"), noSchemas.path());
        extra.insert(QStringLiteral("XDG_DATA_HOME"), noSchemas.path());
        extra.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), noSchemas.path());
        Note note(x11.display(), runtime.path(), dir.path(), titleOf(1), extra);
        QTRY_VERIFY_WITH_TIMEOUT(!outerRectOfWindowTitled(x11.display(), titleOf(1)).isNull(), waitBound);
        QVERIFY(note.isRunning());
    }
};

QTEST_MAIN(TestNoteHeldBack)
#include "tst_noteheldback.moc"
