// Files that cannot be written or are not there, seen from the whole window
// and the whole worker: a Save into a read-only config.xml or folder, the
// state folders missing, a full disk under a state file and the settings
// file, and blog ids that try to leave their folder. Nothing may be lost: a
// refused write leaves the earlier file byte for byte.

#include "tests/faults/filefaultfixtures.h"
#include "tests/support/workerrun.h"
#include "tests/ui/boxrecorder.h"

#include "common/base/programerror.h"
#include "main/engine/configfile.h"
#include "main/ui/form1.h"
#include "main/ui/formtexts.h"
#include "main/ui/spinedit.h"
#include "platform/desktop.h"
#include "statefiles/statefiles.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/scopedenv.h"

#include <QCheckBox>
#include <QtTest>

namespace S = StatusText;

namespace {

const QByteArray savedConfig
    = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config auto_close=\"0\" "
      "close_interval=\"30\" auto_visit=\"0\" request_interval=\"5\" language=\"1\">\r\n"
      "<filter>\r\n<item><![CDATA[abc]]></item>\r\n</filter>\r\n</config>";

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Saves the file through its own writer: the cursor file holding `length`
// letters, or config.xml with a filter word of that many letters.
void saveThroughItsWriter(const QString &path, int length, char16_t letter)
{
    if (QFileInfo(path).fileName() == "config.xml") {
        ConfigValues values;
        values.filterLines = { QString(length, letter) };
        saveConfig(path, values);
    } else {
        WriteStateText(path, QString(length, letter));
    }
}

// The failure's message, or nothing when the save was done.
std::optional<QString> failureOfSave(const QString &path, int length, char16_t letter)
{
    try {
        saveThroughItsWriter(path, length, letter);
    } catch (const ProgramError &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

class TestFileFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveIntoSomethingReadOnlyKeepsTheOldFile_data();
    void saveIntoSomethingReadOnlyKeepsTheOldFile();

    void savesWhereOnlyTheFileIsWritable_data();
    void savesWhereOnlyTheFileIsWritable();
    void savesInPlaceWholeOrNotAtAll_data();
    void savesInPlaceWholeOrNotAtAll();

    void missingStateFolders_data();
    void missingStateFolders();

    void idsThatTryToLeaveTheirFolder_data();
    void idsThatTryToLeaveTheirFolder();

    void aFullDiskKeepsTheEarlierFile_data();
    void aFullDiskKeepsTheEarlierFile();
    void aFullDiskKeepsTheEarlierAutostartEntry();
};

void TestFileFaults::saveIntoSomethingReadOnlyKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("config.xml read-only in a writable folder") << false;
    QTest::newRow("config.xml read-only, in a read-only folder") << true;
}

void TestFileFaults::saveIntoSomethingReadOnlyKeepsTheOldFile()
{
    QFETCH(bool, folderReadOnly);
    TempWorkDir dir;
    dir.writeFile("config.xml", savedConfig);
    BoxRecorder recorder;
    TForm1 form;
    QCOMPARE(recorder.boxes.size(), 0);
    form.se_req->setText("9"); // the save would change the file
    form.chk_autoclose->setChecked(true);

    setMode(dir.filePath("config.xml"), 0444);
    setMode(dir.path(), folderReadOnly ? 0555 : 0777);
    {
        const WithoutRootRights unprivileged;
        if (!unprivileged.isActive())
            QSKIP("cannot drop root's rights, and root writes anything");
        form.btn2Click();
    }
    setMode(dir.path(), 0700);

    QCOMPARE(recorder.boxes.size(), 1); // the error box and no "保存成功啦！"
    QCOMPARE(recorder.boxes.at(0).kind, BoxKind::Error);
    QVERIFY2(recorder.boxes.at(0).text.startsWith("Cannot save \"config.xml\": "),
        qPrintable(recorder.boxes.at(0).text));
    QCOMPARE(dir.readFile("config.xml"), savedConfig);
    QCOMPARE(filesIn(dir.path()), QStringList { "config.xml" });
}

// A working folder the user may not write (a shared or managed one) whose
// files they may: the save through the window and the worker's cursor write
// still succeed, written in place, and nothing is left beside the files.
void TestFileFaults::savesWhereOnlyTheFileIsWritable_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("config.xml saved from the window") << "config.xml";
    QTest::newRow("the cursor file written by the worker") << "position.txt";
}

void TestFileFaults::savesWhereOnlyTheFileIsWritable()
{
    QFETCH(QString, file);
    const bool isConfig = file == "config.xml";
    WorkerRun run(1);
    TempWorkDir &dir = run.dir;
    dir.writeFile("config.xml", savedConfig);
    const QByteArray answer = blogAnswer("b", "57", run.service.url("/feed"));
    const QByteArray feed = feedWith("t", "http://blog.example/1");
    run.service.setHandler([answer, feed](const RecordedRequest &request) {
        return request.path() == "/corvane/main.php" ? Reply::ok(answer)
                                                     : Reply::ok(feed, "application/rss+xml");
    });
    BoxRecorder recorder;
    TForm1 form;
    form.se_req->setText("9");

    setMode(dir.filePath(file), 0666);
    setMode(dir.filePath("url"), 0777);
    const QStringList before = filesIn(dir.path());
    setMode(dir.path(), 0555);
    {
        const WithoutRootRights unprivileged;
        if (!unprivileged.isActive())
            QSKIP("cannot drop root's rights, and root writes anything");
        // The folder really refuses a new file, or the test shows nothing.
        QVERIFY(!QFile(dir.filePath("probe")).open(QIODevice::WriteOnly));
        if (isConfig)
            form.btn2Click();
        else
            QVERIFY(run.run());
    }
    setMode(dir.path(), 0700);

    if (isConfig) {
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.at(0).text, FormText::saveSucceeded);
        QVERIFY2(dir.readFile("config.xml").contains("request_interval=\"9\""),
            dir.readFile("config.xml").constData());
    } else {
        QCOMPARE(run.host.lines(),
            QStringList({ S::enterWorker, S::blogPrefix + "b", S::readingFeed, S::startingNote, S::pausing,
                S::exitWorker }));
        QCOMPARE(dir.readFile("position.txt"), QByteArray("57"));
    }
    QCOMPARE(filesIn(dir.path()), before);
}

// Written in place, the file gets all of the new content and nothing of the
// old, or keeps the old byte for byte when a write fails half way (the file
// size limit reached, the disk full): never an emptied or a mixed file, and
// nothing beside it.
void TestFileFaults::savesInPlaceWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault"); // "", "size limit" or "full disk"
    QTest::addColumn<int>("oldLength");
    QTest::addColumn<int>("newLength");

    QTest::newRow("shorter than the old content") << "position.txt"
                                                  << "" << 4000 << 10;
    QTest::newRow("longer than the old content") << "position.txt"
                                                 << "" << 2 << 5000;
    QTest::newRow("nothing at all") << "position.txt"
                                    << "" << 100 << 0;
    // The space for it cannot be had.
    QTest::newRow("cursor file past the size limit") << "position.txt"
                                                     << "size limit" << 2 << 4000;
    QTest::newRow("cursor file on a full disk") << "position.txt"
                                                << "full disk" << 2 << 8000;
    QTest::newRow("config.xml on a full disk") << "config.xml"
                                               << "full disk" << 100 << 8000;
    // An old file already past the limit: the new content fits in its space,
    // and the write stops once it has overwritten the part below the limit.
    QTest::newRow("cursor file cut off by the size limit") << "position.txt"
                                                           << "size limit" << 4000 << 3000;
    QTest::newRow("config.xml cut off by the size limit") << "config.xml"
                                                          << "size limit" << 4000 << 3000;
}

void TestFileFaults::savesInPlaceWholeOrNotAtAll()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(int, oldLength);
    QFETCH(int, newLength);
    constexpr rlim_t sizeLimit = 1024;
    TempWorkDir dir;
    std::optional<SmallTmpfs> disk;
    if (fault == "full disk") {
        disk.emplace(dir.filePath("disk"));
        if (!disk->isMounted())
            QSKIP("needs root and a system that lets the test mount a tmpfs");
        file = "disk/" + file;
    }
    const QString folder = QFileInfo(dir.filePath(file)).path();
    saveThroughItsWriter(file, oldLength, u'o');
    const QByteArray old = dir.readFile(file);
    QVERIFY(!old.isEmpty() || oldLength == 0);
    setMode(dir.filePath(file), 0666);
    if (disk)
        disk->fill();
    const QStringList before = filesIn(folder);

    setMode(dir.path(), 0555);
    setMode(folder, 0555);
    std::optional<QString> failure;
    {
        const WithoutRootRights unprivileged;
        if (!unprivileged.isActive())
            QSKIP("cannot drop root's rights, and root writes anything");
        // The folder really refuses a new file, or the test shows nothing.
        QVERIFY(!QFile(folder + "/probe").open(QIODevice::WriteOnly));
        std::optional<FileSizeLimit> limit;
        if (fault == "size limit")
            limit.emplace(sizeLimit);
        if (limit && !limit->isActive())
            QSKIP("cannot lower the file size limit");
        failure = failureOfSave(file, newLength, u'n');
    }
    setMode(folder, 0777);
    setMode(dir.path(), 0700);

    QVERIFY(dir.exists(file));
    if (fault.isEmpty()) {
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(dir.readFile(file), QByteArray(newLength, 'n'));
    } else {
        QVERIFY2(failure, "a write that failed was reported as done");
        QCOMPARE(dir.readFile(file), old);
    }
    QCOMPARE(filesIn(folder), before);
}

// The worker in a working folder without url/ or exclude/.
void TestFileFaults::missingStateFolders_data()
{
    QTest::addColumn<QString>("missingFolder");
    QTest::addColumn<QStringList>("linesAfterTheFeed");
    QTest::addColumn<QByteArray>("cursorAfterwards");
    QTest::addColumn<int>("notes");

    // The link file cannot be written: the worker ends before the note and
    // before the cursor moves, so the blog comes again at the next Start.
    QTest::newRow("url missing") << "url" << QStringList { "The specified path was not found", S::exitWorker }
                                 << QByteArray("10") << 0;
    // No marker can exist, so nothing is blocked.
    QTest::newRow("exclude missing") << "exclude"
                                     << QStringList { S::startingNote, S::pausing, S::exitWorker }
                                     << QByteArray("57") << 1;
}

void TestFileFaults::missingStateFolders()
{
    QFETCH(QString, missingFolder);
    QFETCH(QStringList, linesAfterTheFeed);
    QFETCH(QByteArray, cursorAfterwards);
    QFETCH(int, notes);

    WorkerRun run(1);
    QVERIFY(QDir(run.dir.filePath(missingFolder)).removeRecursively());
    const QByteArray answer = blogAnswer("b", "57", run.service.url("/feed"));
    const QByteArray feed = feedWith("t", "http://blog.example/1");
    run.service.setHandler([answer, feed](const RecordedRequest &request) {
        return request.path() == "/corvane/main.php" ? Reply::ok(answer)
                                                     : Reply::ok(feed, "application/rss+xml");
    });

    QVERIFY(run.run());
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::blogPrefix + "b", S::readingFeed }) + linesAfterTheFeed);
    QCOMPARE(run.dir.readFile("position.txt"), cursorAfterwards);
    QCOMPARE(run.launcher.notes().size(), notes);
    QVERIFY(!run.working);
    QVERIFY(!run.dir.exists(missingFolder)); // nothing creates the folders
}

void TestFileFaults::idsThatTryToLeaveTheirFolder_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("../x") << "../x";
    QTest::newRow("a/b") << "a/b";
    QTest::newRow("..\\x") << "..\\x";
    QTest::newRow("..\\..\\x") << "..\\..\\x";
    QTest::newRow("/tmp/x") << "/tmp/x";
}

// Markers placed where an escaping id would lead: were the id taken as a
// path, the blog would count as blocked, and a link file would land outside
// url/. Instead the worker ends at the link file with the path's refusal.
void TestFileFaults::idsThatTryToLeaveTheirFolder()
{
    QFETCH(QString, id);
    WorkerRun run(1);
    run.dir.makeFolder("a");
    run.dir.makeFolder("exclude/a");
    for (const char *bait : { "x.txt", "exclude/a/b.txt", "a/b.txt" })
        run.dir.writeFile(bait, "bait");
    const QStringList before = filesIn(run.dir.path()) + filesIn(run.dir.filePath("a"));
    const QByteArray answer = blogAnswer("b", id, run.service.url("/feed"));
    const QByteArray feed = feedWith("t", "http://blog.example/1");
    run.service.setHandler([answer, feed](const RecordedRequest &request) {
        return request.path() == "/corvane/main.php" ? Reply::ok(answer)
                                                     : Reply::ok(feed, "application/rss+xml");
    });

    QVERIFY(run.run());
    QCOMPARE(run.host.lines(),
        QStringList({ S::enterWorker, S::blogPrefix + "b", S::readingFeed, "Invalid characters in path",
            S::exitWorker }));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("10"));
    QVERIFY(run.launcher.notes().isEmpty());
    QCOMPARE(filesIn(run.dir.filePath("url")), QStringList());
    QCOMPARE(filesIn(run.dir.path()) + filesIn(run.dir.filePath("a")), before);
    for (const char *bait : { "x.txt", "exclude/a/b.txt", "a/b.txt" })
        QCOMPARE(run.dir.readFile(bait), QByteArray("bait"));
    QVERIFY(!QFile::exists("/tmp/x.txt"));
    QVERIFY(!QFile::exists(QFileInfo(run.dir.path() + "/../x.txt").absoluteFilePath()));
}

void TestFileFaults::aFullDiskKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("the cursor file") << "position.txt";
    QTest::newRow("a link file") << "url/57.txt";
    QTest::newRow("config.xml") << "config.xml";
}

void TestFileFaults::aFullDiskKeepsTheEarlierFile()
{
    QFETCH(QString, file);
    TempWorkDir dir;
    SmallTmpfs disk(dir.filePath("disk"));
    if (!disk.isMounted())
        QSKIP("needs root and a system that lets the test mount a tmpfs");
    QVERIFY(QDir().mkpath(dir.filePath("disk/url")));
    const QString path = "disk/" + file;
    const bool isConfig = file == "config.xml";

    ConfigValues earlierConfig;
    earlierConfig.filterLines = { "abc" };
    if (isConfig)
        saveConfig(path, earlierConfig);
    else
        WriteStateText(path, "10");
    const QByteArray earlier = dir.readFile(path);
    QVERIFY(!earlier.isEmpty());

    disk.fill();

    std::optional<QString> failure;
    try {
        if (isConfig) {
            ConfigValues longer = earlierConfig;
            longer.filterLines += QString(3000, u'w');
            saveConfig(path, longer);
        } else {
            WriteStateText(path, "http://blog.example/" + QString(3000, u'p'));
        }
    } catch (const StateFileError &error) {
        failure = error.message();
    } catch (const ConfigSaveError &error) {
        failure = error.message();
    }

    QVERIFY2(failure.has_value(), "a write into a full disk was reported as done");
    const QString expectedStart
        = isConfig ? QStringLiteral("Cannot save \"") : QStringLiteral("Cannot create file \"");
    QVERIFY2(failure->startsWith(expectedStart), qPrintable(*failure));
    QCOMPARE(dir.readFile(path), earlier);
    const QString folder = QFileInfo(dir.filePath(path)).absolutePath();
    QCOMPARE(filesIn(folder).filter(QFileInfo(path).fileName()), QStringList { QFileInfo(path).fileName() });
}

// The session must never find an empty entry where the old one was.
void TestFileFaults::aFullDiskKeepsTheEarlierAutostartEntry()
{
    TempWorkDir dir;
    SmallTmpfs disk(dir.filePath("disk"));
    if (!disk.isMounted())
        QSKIP("needs root and a system that lets the test mount a tmpfs");
    const ScopedEnv configHome("XDG_CONFIG_HOME", dir.filePath("disk").toUtf8());
    const QString desktopId = QStringLiteral("corvane-fault-test");
    const QByteArray earlier = "[Desktop Entry]\nType=Application\nExec=corvane --start\n";
    QCOMPARE(platform::writeAutostartEntry(desktopId, earlier), std::nullopt);

    disk.fill();
    const std::optional<QString> failure
        = platform::writeAutostartEntry(desktopId, earlier + "Comment=" + QByteArray(3000, 'c') + "\n");

    QVERIFY2(failure.has_value(), "a write into a full disk was reported as done");
    QFile entry(platform::autostartEntryPath(desktopId));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QCOMPARE(entry.readAll(), earlier);
    QCOMPARE(filesIn(QFileInfo(entry).absolutePath()), QStringList { desktopId + ".desktop" });
}

QTEST_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
