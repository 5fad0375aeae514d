// The worker with its feed memory, against a stand-in service and a feed
// server that records every request: an unchanged feed (304, fresh, held)
// gives the status lines it always gave, a program started again asks
// conditionally, and neither the memory nor its damage changes anything in
// the working folder.

#include "tests/support/workerrun.h"

#include <QtTest>

using namespace std::chrono_literals;
namespace S = StatusText;

namespace {

Reply feed(const QString &link, const HeaderList &headers)
{
    return Reply::response(200, feedWith("t", link), headers, Reply::Connection::KeepAlive);
}

// The working folder's files and their bytes.
QMap<QString, QByteArray> folderContents(const TempWorkDir &dir)
{
    QMap<QString, QByteArray> contents;
    QDirIterator files(
        dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        contents.insert(
            QDir(dir.path()).relativeFilePath(path), dir.readFile(QDir(dir.path()).relativeFilePath(path)));
    }
    return contents;
}

const QStringList announced = { S::blogPrefix + "b", S::readingFeed, S::startingNote, S::pausing };
const QStringList unchanged = { S::blogPrefix + "b", S::readingFeed, S::alreadyAnnounced, S::pausing };
const QStringList unreachable = { S::blogPrefix + "b", S::readingFeed, S::feedDownloadFailed, S::pausing };

} // namespace

class TestFeedMemoryCycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unchangedFeedsReadAsAnnounced_data();
    void unchangedFeedsReadAsAnnounced();
    void aRestartAsksConditionally();
    void aDamagedMemoryChangesNothing_data();
    void aDamagedMemoryChangesNothing();
};

void TestFeedMemoryCycle::unchangedFeedsReadAsAnnounced_data()
{
    QTest::addColumn<QList<Reply>>("feedReplies");
    QTest::addColumn<QStringList>("lines"); // after "进入工作线程！", the two cycles
    QTest::addColumn<int>("feedRequests");

    QTest::newRow("304") << QList<Reply> { feed("http://blog.example/1", { { "ETag", "\"v1\"" } }),
        Reply::response(304, {}, {}, Reply::Connection::KeepAlive) }
                         << announced + unchanged << 2;
    QTest::newRow("fresh") << QList<Reply> { feed(
        "http://blog.example/1", { { "Cache-Control", "max-age=600" } }) }
                           << announced + unchanged << 1;
    QTest::newRow("held, the article kept") << QList<Reply> { feed("http://blog.example/1", {}),
        Reply::response(429, "busy", { { "Retry-After", "60" } }) }
                                            << announced + unreachable + unchanged << 2;
    QTest::newRow("held, nothing kept")
        << QList<Reply> { Reply::response(503, "busy", { { "Retry-After", "60" } }) }
        << unreachable + unreachable + unreachable << 1;
}

void TestFeedMemoryCycle::unchangedFeedsReadAsAnnounced()
{
    QFETCH(QList<Reply>, feedReplies);
    QFETCH(QStringList, lines);
    QFETCH(int, feedRequests);

    const int cycles = lines.count(S::pausing);
    WorkerRun f(cycles);
    LoopbackServer feeds;
    feeds.setReplies(feedReplies);
    QList<QByteArray> answers;
    for (int i = 0; i < cycles; ++i)
        answers += blogAnswer("b", "57", feeds.url("/feed.xml"));
    f.serve(answers);
    QVERIFY(f.run());

    QCOMPARE(f.host.lines(), QStringList { S::enterWorker } + lines + QStringList { S::exitWorker });
    QCOMPARE(feeds.requests().size(), feedRequests);
    QCOMPARE(f.launcher.notes().size(), lines.count(S::startingNote));
}

// A new worker reading the memory the last one saved: the first visit of
// the new run is conditional, and its 304 reads as the announced article.
void TestFeedMemoryCycle::aRestartAsksConditionally()
{
    QTemporaryDir home;
    const QString memoryFile = home.filePath("corvane/feeds.json");
    LoopbackServer feeds;
    feeds.setReplies(
        { feed("http://blog.example/1", { { "ETag", "\"v1\"" }, { "Last-Modified", "odd, date" } }),
            Reply::response(304, {}, {}, Reply::Connection::KeepAlive) });
    {
        WorkerRun first(1, memoryFile);
        first.serve({ blogAnswer("b", "57", feeds.url("/feed.xml")) });
        QVERIFY(first.run());
        QCOMPARE(first.launcher.notes().size(), 1);
        QVERIFY(QFile::exists(memoryFile));
    }
    WorkerRun second(1, memoryFile);
    second.dir.writeFile("url/57.txt", "http://blog.example/1");
    second.serve({ blogAnswer("b", "57", feeds.url("/feed.xml")) });
    QVERIFY(second.run());

    QCOMPARE(second.host.lines(), QStringList { S::enterWorker } + unchanged + QStringList { S::exitWorker });
    QCOMPARE(feeds.requests().size(), 2);
    QCOMPARE(feeds.requests().at(1).header("If-None-Match"), QByteArray("\"v1\""));
    QCOMPARE(feeds.requests().at(1).header("If-Modified-Since"), QByteArray("odd, date"));
}

void TestFeedMemoryCycle::aDamagedMemoryChangesNothing_data()
{
    QTest::addColumn<QByteArray>("memoryBytes"); // empty: a folder in its place

    QTest::newRow("garbage") << QByteArray("{\"format\":\"corvane feed memory\",\"version\":1,\"feeds\":[{");
    QTest::newRow("a newer version") << QByteArray("{\"format\":\"corvane feed memory\",\"version\":9}");
    QTest::newRow("a folder") << QByteArray();
}

// Whatever the memory's file is, the cycles and the working folder are
// those of a program without one.
void TestFeedMemoryCycle::aDamagedMemoryChangesNothing()
{
    QFETCH(QByteArray, memoryBytes);

    QTemporaryDir home;
    const QString memoryFile = home.filePath("feeds.json");
    if (memoryBytes.isEmpty()) {
        QVERIFY(QDir().mkpath(memoryFile));
    } else {
        QFile file(memoryFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(memoryBytes);
    }
    WorkerRun f(2, memoryFile);
    LoopbackServer feeds;
    feeds.setHandler([](const RecordedRequest &) {
        return feed("http://blog.example/1", { { "ETag", "\"v1\"" }, { "Cache-Control", "max-age=600" } });
    });
    f.serve({ blogAnswer("b", "57", feeds.url("/feed.xml")), blogAnswer("b", "57", feeds.url("/feed.xml")) });
    const QMap<QString, QByteArray> before = folderContents(f.dir);
    QVERIFY(f.run());

    QCOMPARE(f.host.lines(),
        QStringList { S::enterWorker } + announced + unchanged + QStringList { S::exitWorker });
    QMap<QString, QByteArray> expected = before;
    expected.insert("url/57.txt", "http://blog.example/1");
    expected.insert("position.txt", "57");
    QCOMPARE(folderContents(f.dir), expected);
    QCOMPARE(QFileInfo(memoryFile).isDir(), memoryBytes.isEmpty());
}

QTEST_GUILESS_MAIN(TestFeedMemoryCycle)
#include "tst_feedmemorycycle.moc"
