// The scratch files that killed writers leave in the working folder, beside
// the feed memory and in the autostart folder are cleared away at the next
// start, and nothing a user or another program could have named. The
// writers are the real ones, in a child process (this program, started again
// with --write) that the system kills in the middle of the write: its file
// size limit is below the size of what it writes, and going past it ends the
// process.

#include "main/ui/writerleftovers.h"

#include "common/core/configxmlnames.h"
#include "main/engine/configfile.h"
#include "main/engine/feedmemory.h"
#include "main/ui/autostart.h"
#include "platform/core.h"
#include "statefiles/statefiles.h"

#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"

#include <QtTest>

#include <sys/resource.h>

namespace {

const QString childOption = QStringLiteral("--write");
constexpr int waitBound = 10000;

// The child: one writer, killed by SIGXFSZ in the middle of its write.
int runChild(const QString &writer)
{
    const rlimit noCore { 0, 0 };
    const rlimit smallFiles { 64, 64 };
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &smallFiles) != 0)
        return 2;
    const QString text(4096, u'x');
    if (writer == u"createNewFile")
        platform::createNewFile(QFile::encodeName(QDir::current().filePath(cursorFilePath)), text.toUtf8());
    else if (writer == u"cursor")
        WriteStateText(cursorFilePath, text);
    else if (writer == u"link")
        WriteStateText(linkFilePath(QStringLiteral("57")), text);
    else if (writer == u"marker")
        WriteStateText(blockMarkerPath(QStringLiteral("57")), text);
    else if (writer == u"saveConfig") {
        ConfigValues values;
        values.filterLines = { text };
        saveConfig(ConfigXml::fileName, values);
    } else if (writer == u"feedMemory") {
        FeedMemory memory;
        for (int i = 0; i < 100; ++i)
            memory.hold(QStringLiteral("http://blog%1.example").arg(i), std::chrono::hours(1));
        memory.save();
    } else if (writer == u"autostart") {
        setStartAtLogin(true);
    }
    return 3; // not killed
}

// Every entry under the folder, folders marked with a trailing slash.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        entries += QDir(folder).relativeFilePath(entry.filePath()) + (entry.isDir() ? "/" : "");
    }
    entries.sort();
    return entries;
}

// Two minutes old, links themselves rather than what they name.
bool makeOld(const QString &folder, const QStringList &names)
{
    QProcess touch;
    touch.setWorkingDirectory(folder);
    touch.start("touch", QStringList { "-h", "-d", "2 minutes ago", "--" } + names);
    return touch.waitForFinished(waitBound) && touch.exitStatus() == QProcess::NormalExit
        && touch.exitCode() == 0;
}

// Where the program keeps its files outside the working folder, put inside
// it for the test, so that one look at the tree sees them all.
const QString feedMemoryFile = QStringLiteral("cache/corvane/feeds.json");
QString autostartFile()
{
    return QStringLiteral("config/autostart/") + programDesktopId() + QStringLiteral(".desktop");
}

struct OutsideFolders {
    explicit OutsideFolders(const TempWorkDir &dir)
        : cacheHome("XDG_CACHE_HOME", dir.filePath("cache").toUtf8()),
          configHome("XDG_CONFIG_HOME", dir.filePath("config").toUtf8())
    {
    }
    ScopedEnv cacheHome;
    ScopedEnv configHome;
};

// The state files, the feed memory and the autostart entry in place, each
// holding its own name.
void writeStateFiles(const TempWorkDir &dir)
{
    for (const char *folder : { "url", "exclude", "cache/corvane", "config/autostart" })
        dir.makeFolder(folder);
    const QStringList files { "config.xml", "position.txt", "user.txt", "url/57.txt", "exclude/57.txt",
        feedMemoryFile, autostartFile() };
    for (const QString &name : files)
        dir.writeFile(name, name.toUtf8());
}

// What removeWriterLeftovers() returned, every path relative to the working
// folder.
QStringList relativeToWorkDir(const TempWorkDir &dir, const QStringList &paths)
{
    QStringList relative;
    for (const QString &path : paths)
        relative += QDir(dir.path()).relativeFilePath(QDir(dir.path()).absoluteFilePath(path));
    return relative;
}

} // namespace

class TestWriterLeftovers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesAUserGivesStay_data();
    void namesAUserGivesStay();
    void killedWritersLeftoversGoOnceOld_data();
    void killedWritersLeftoversGoOnceOld();
};

void TestWriterLeftovers::namesAUserGivesStay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file", "folder" or "link"

    const QString mark = QStringLiteral(".corvane-tmp-");
    const QString random = QStringLiteral("0123456789ab");
    // Copies and notes of the user's beside the state files.
    for (const char *name : { "config.xml.backup", "position.txt.before", "url/5.txt.backup",
             "exclude/7.txt.origin", "config.xml.bak", "notes.txt", "config.xml.AbCdEf", "url/57.txt.QwErTy",
             "position.txt.12.new", "url/57.txt.3141592653.new" })
        QTest::newRow(name) << QString(name) << "file";
    // Close to a scratch name, but not one.
    QTest::newRow("mark without the random part") << "config.xml" + mark << "file";
    QTest::newRow("random part too short") << "config.xml" + mark + random.chopped(1) << "file";
    QTest::newRow("random part too long") << "config.xml" + mark + random + "c"
                                          << "file";
    QTest::newRow("random part in capitals") << "config.xml" + mark + random.toUpper() << "file";
    QTest::newRow("something after the random part") << "config.xml" + mark + random + ".txt"
                                                     << "file";
    // A scratch name whose target is no file of ours there.
    QTest::newRow("the account file is never written") << "user.txt" + mark + random << "file";
    QTest::newRow("a folder of the user's") << "other/config.xml" + mark + random << "file";
    QTest::newRow("below url") << "url/sub/57.txt" + mark + random << "file";
    // Beside the feed memory and the autostart entry, where other files are
    // not ours.
    QTest::newRow("a copy of the feed memory") << "cache/corvane/feeds.json.backup"
                                               << "file";
    QTest::newRow("another file beside the feed memory")
        << "cache/corvane/other.json" + mark + random << "file";
    QTest::newRow("the feed memory's name one folder up") << "cache/feeds.json" + mark + random << "file";
    QTest::newRow("another program's autostart entry")
        << "config/autostart/other.desktop" + mark + random << "file";
    QTest::newRow("the autostart entry's name one folder up")
        << "config/" + autostartFile().section(u'/', -1) + mark + random << "file";
    // Not a file a writer makes.
    QTest::newRow("folder under a scratch name") << "config.xml" + mark + random << "folder";
    QTest::newRow("link under a scratch name") << "position.txt" + mark + random << "link";
}

void TestWriterLeftovers::namesAUserGivesStay()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    TempWorkDir dir;
    const OutsideFolders outside(dir);
    writeStateFiles(dir);
    QVERIFY(QDir(dir.path()).mkpath(QFileInfo(name).path()));
    if (kind == "folder")
        dir.makeFolder(name);
    else if (kind == "link")
        QVERIFY(QFile::link(dir.filePath("user.txt"), dir.filePath(name)));
    else
        dir.writeFile(name, "the user's");
    QVERIFY(makeOld(dir.path(), treeOf(dir.path())));
    const QStringList before = treeOf(dir.path());

    QCOMPARE(removeWriterLeftovers(), QStringList());

    QCOMPARE(treeOf(dir.path()), before);
    if (kind == "file")
        QCOMPARE(dir.readFile(name), QByteArray("the user's"));
}

void TestWriterLeftovers::killedWritersLeftoversGoOnceOld_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetThere");

    QTest::newRow("config.xml saved") << "saveConfig"
                                      << "config.xml" << true;
    QTest::newRow("config.xml saved at the first time") << "saveConfig"
                                                        << "config.xml" << false;
    QTest::newRow("cursor written") << "cursor"
                                    << "position.txt" << true;
    QTest::newRow("link file written") << "link"
                                       << "url/57.txt" << true;
    QTest::newRow("link file written at the first time") << "link"
                                                         << "url/57.txt" << false;
    QTest::newRow("block marker written") << "marker"
                                          << "exclude/57.txt" << false;
    QTest::newRow("cursor file made at the first start") << "createNewFile"
                                                         << "position.txt" << false;
    QTest::newRow("feed memory saved") << "feedMemory" << feedMemoryFile << true;
    QTest::newRow("feed memory saved at the first time") << "feedMemory" << feedMemoryFile << false;
    QTest::newRow("autostart entry written") << "autostart" << autostartFile() << true;
    QTest::newRow("autostart entry written at the first time") << "autostart" << autostartFile() << false;
}

void TestWriterLeftovers::killedWritersLeftoversGoOnceOld()
{
    QFETCH(QString, writer);
    QFETCH(QString, target);
    QFETCH(bool, targetThere);
    TempWorkDir dir;
    const OutsideFolders outside(dir);
    writeStateFiles(dir);
    if (!targetThere)
        QVERIFY(QFile::remove(dir.filePath(target)));
    for (const QString name : { "config.xml.backup", "url/57.txt.AbCdEf" })
        dir.writeFile(name, "the user's");
    const QStringList beforeKill = treeOf(dir.path());

    QProcess child;
    child.setWorkingDirectory(dir.path());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { childOption, writer });
    QVERIFY(child.waitForFinished(waitBound));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // One scratch file more, named for its target, which is as it was.
    QStringList leftovers = treeOf(dir.path());
    for (const QString &name : beforeKill)
        leftovers.removeOne(name);
    QCOMPARE(leftovers.size(), 1);
    const QString leftover = leftovers.constFirst();
    const QFileInfo leftoverInfo(leftover);
    QCOMPARE(platform::scratchFileTarget(leftoverInfo.fileName()), QFileInfo(target).fileName());
    QCOMPARE(leftoverInfo.path(), QFileInfo(target).path());
    QCOMPARE(QFileInfo(dir.filePath(leftover)).size(), 64);
    QCOMPARE(dir.exists(target), targetThere);
    if (targetThere)
        QCOMPARE(dir.readFile(target), target.toUtf8());

    // Young, it may be a note's write in progress.
    QCOMPARE(removeWriterLeftovers(), QStringList());
    QVERIFY(dir.exists(leftover));

    QVERIFY(makeOld(dir.path(), treeOf(dir.path())));
    QCOMPARE(relativeToWorkDir(dir, removeWriterLeftovers()), QStringList { leftover });
    QCOMPARE(treeOf(dir.path()), beforeKill);
    QCOMPARE(dir.readFile("config.xml.backup"), QByteArray("the user's"));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == childOption)
        return runChild(arguments.at(2));
    TestWriterLeftovers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_writerleftovers.moc"
