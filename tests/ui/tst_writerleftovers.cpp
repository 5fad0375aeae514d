// The temporary files that killed writers leave in the working folder are
// cleared away at the next start, and nothing else. The writers are the real
// ones, in a child process (this program, started again with --write) that
// the system kills in the middle of the write: its file size limit is below
// the size of what it writes, and going past it ends the process.

#include "main/ui/writerleftovers.h"

#include "common/core/configxmlnames.h"
#include "main/engine/configfile.h"
#include "platform/core.h"
#include "statefiles/statefiles.h"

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
    else if (writer == u"WriteStateText")
        WriteStateText(linkFilePath(QStringLiteral("57")), text);
    else if (writer == u"saveConfig") {
        ConfigValues values;
        values.filterLines = { text };
        saveConfig(ConfigXml::fileName, values);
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

} // namespace

class TestWriterLeftovers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWritersLeftoversGoAtStart();
};

void TestWriterLeftovers::killedWritersLeftoversGoAtStart()
{
    TempWorkDir dir;
    dir.makeFolder("url");
    dir.makeFolder("exclude");
    dir.makeFolder("other");
    // The files the writers were replacing, and what lies around them.
    const QStringList kept {
        "position.txt",
        "config.xml",
        "user.txt",
        "url/57.txt",
        "exclude/57.txt",
        // Names close to the writers' but not theirs.
        "notes.backup",
        "user.txt.AbCdEf",
        "config.xml.AbCdE1",
        "config.xml.AbCdEfg",
        "position.txt.12.old",
        "position.txt.new",
        "url/57.txt.12.new",
        "url/57.dat.AbCdEf",
        // A writer's name in a folder that is not one of the program's.
        "other/config.xml.AbCdEf",
    };
    for (const QString &name : kept)
        dir.writeFile(name, "kept");

    // Writers killed in the middle of their write. A file system that has
    // unnamed files (O_TMPFILE) keeps QSaveFile's from showing at all.
    const QStringList beforeKills = treeOf(dir.path());
    for (const QString writer : { "createNewFile", "WriteStateText", "saveConfig" }) {
        QProcess child;
        child.setWorkingDirectory(dir.path());
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), { childOption, writer });
        QVERIFY2(child.waitForFinished(waitBound), qPrintable(writer));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }
    QStringList killedLeftovers = treeOf(dir.path());
    for (const QString &name : beforeKills)
        killedLeftovers.removeOne(name);
    QVERIFY2(!killedLeftovers.filter(QRegularExpression(R"(^position\.txt\.[0-9]+\.new$)")).isEmpty(),
        qPrintable(killedLeftovers.join(' ')));

    // QSaveFile's names where the file system has no unnamed files.
    const QStringList namedLeftovers { "config.xml.kFfsWS", "position.txt.lSydkn", "url/57.txt.eVXKMz",
        "exclude/9.txt.QwErTy", "config.xml.3141592653.new" };
    for (const QString &name : namedLeftovers)
        dir.writeFile(name, "left");
    // A folder and a link under a leftover's name are not files the writers
    // made; a young leftover may be a note's write in progress.
    dir.makeFolder("config.xml.FoLdEr");
    QVERIFY(QFile::link(dir.filePath("user.txt"), dir.filePath("position.txt.LiNkKk")));
    QVERIFY(makeOld(dir.path(),
        kept + killedLeftovers + namedLeftovers
            + QStringList { "config.xml.FoLdEr", "position.txt.LiNkKk" }));
    dir.writeFile("position.txt.YoUnGg", "young");
    const QStringList before = treeOf(dir.path());

    QStringList removed = removeWriterLeftovers();

    removed.sort();
    QStringList expectedRemoved = killedLeftovers + namedLeftovers;
    expectedRemoved.sort();
    QCOMPARE(removed, expectedRemoved);
    QStringList expectedTree = before;
    for (const QString &name : expectedRemoved)
        expectedTree.removeOne(name);
    QCOMPARE(treeOf(dir.path()), expectedTree);
    for (const QString &name : kept)
        QCOMPARE(dir.readFile(name), QByteArray("kept"));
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
