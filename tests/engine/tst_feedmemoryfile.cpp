// The feed memory's file: what a restart reads back, the bounds on what is
// kept, that no password is ever in it, files that are damaged, cut short,
// huge, unreadable, a folder or of a newer format (each passed over and
// written anew where it can be), and two programs writing it at once.

#include "main/engine/feedmemory.h"
#include "tests/support/withoutrootrights.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());

KeptFeed keptArticle(const QString &link, const QByteArray &etag = "\"v1\"")
{
    KeptFeed feed;
    feed.validators = { etag, "Sun, 01 Mar 2026 10:00:00 GMT" };
    feed.article = LatestArticle { QStringLiteral("标题"), link };
    feed.encode = QStringLiteral("utf-8");
    return feed;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one program kept of one feed, saved to a file in `home` as it ends;
// returns the file.
QString savedMemoryOf(const QTemporaryDir &home, const QString &address, const KeptFeed &feed)
{
    const QString path = home.filePath("feeds.json");
    FeedMemory memory(path, [] { return start; });
    memory.keep(address, feed);
    return memory.save() ? path : QString();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

Q_DECLARE_METATYPE(KeptFeed)

class TestFeedMemoryFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRestartReadsWhatWasKept();
    void theFileGoesUnderTheCacheFolder();
    void nothingChangedWritesNothing();
    void valuesOverAKibibyteAreNotKept_data();
    void valuesOverAKibibyteAreNotKept();
    void theLeastRecentlyUsedFeedGoes();
    void noPasswordIsKept_data();
    void noPasswordIsKept();
    void anEarlierFileWithAPasswordIsPassedOver();
    void badFilesArePassedOverAndRebuilt_data();
    void badFilesArePassedOverAndRebuilt();
    void aFolderInItsPlaceIsLeftAlone();
    void anUnreadableFileIsReplaced();
    void farOffMomentsCountAsPassed();
    void twoWritersNeverMixTheirFiles();
};

void TestFeedMemoryFile::aRestartReadsWhatWasKept()
{
    QTemporaryDir home;
    const QString path = home.filePath("corvane/feeds.json");
    {
        FeedMemory memory(path, [] { return start; });
        KeptFeed feed = keptArticle(QStringLiteral("http://blog.example/文章"), "\"é-\xff\"");
        feed.freshUntil = start.addSecs(600);
        feed.freshFor = 600s;
        feed.permanentAddress = QStringLiteral("https://blog.example/new.xml");
        memory.keep(QStringLiteral(" http://blog.example/feed.xml "), feed);
        memory.hold(QStringLiteral("http://busy.example:80"), 300s);
        QVERIFY(memory.save());
    }
    FeedMemory memory(path, [] { return start.addSecs(60); });
    const std::optional<KeptFeed> feed = memory.find(QStringLiteral(" http://blog.example/feed.xml "));
    QVERIFY(feed);
    QCOMPARE(feed->validators.ifNoneMatch, QByteArray("\"é-\xff\""));
    QCOMPARE(feed->validators.ifModifiedSince, QByteArray("Sun, 01 Mar 2026 10:00:00 GMT"));
    QVERIFY(feed->article);
    QCOMPARE(feed->article->title, QStringLiteral("标题"));
    QCOMPARE(feed->article->link, QStringLiteral("http://blog.example/文章"));
    QCOMPARE(feed->encode, QStringLiteral("utf-8"));
    QCOMPARE(feed->freshUntil, start.addSecs(600));
    QCOMPARE(feed->freshFor, 600s);
    QCOMPARE(feed->permanentAddress, QStringLiteral("https://blog.example/new.xml"));
    QVERIFY(memory.isHeld(QStringLiteral("http://busy.example:80")));
    QVERIFY(!memory.isHeld(QStringLiteral("http://other.example:80")));
    QVERIFY(!memory.find(QStringLiteral("http://blog.example/feed.xml")));
}

void TestFeedMemoryFile::theFileGoesUnderTheCacheFolder()
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.path().toUtf8());
    QCOMPARE(FeedMemory::defaultFilePath(), home.filePath("corvane/feeds.json"));
}

// At most one write a cycle, and none when the visit changed nothing.
void TestFeedMemoryFile::nothingChangedWritesNothing()
{
    QTemporaryDir home;
    const QString path = home.filePath("feeds.json");
    FeedMemory memory(path, [] { return start; });
    QVERIFY(memory.save());
    QVERIFY(!QFile::exists(path));
    memory.keep(QStringLiteral("http://a/"), keptArticle(QStringLiteral("http://a/1")));
    QVERIFY(memory.save());
    const QDateTime written = QFileInfo(path).lastModified();
    QFile::remove(path);
    memory.keep(QStringLiteral("http://a/"), keptArticle(QStringLiteral("http://a/1")));
    QVERIFY(memory.find(QStringLiteral("http://a/")));
    QVERIFY(memory.save());
    QVERIFY2(!QFile::exists(path), qPrintable(written.toString()));
}

void TestFeedMemoryFile::valuesOverAKibibyteAreNotKept_data()
{
    QTest::addColumn<KeptFeed>("feed");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("articleKept");
    QTest::addColumn<bool>("etagKept");
    QTest::addColumn<bool>("targetKept");

    const QString address = QStringLiteral("http://blog.example/feed.xml");
    KeptFeed longEtag = keptArticle("http://a/1", '"' + QByteArray(100 * 1024, 'e') + '"');
    QTest::newRow("an ETag of 100 KB: the rest is kept") << longEtag << address << true << false << false;
    KeptFeed longTitle = keptArticle("http://a/1");
    longTitle.article->title = QString(400, u'长'); // 1,200 bytes of UTF-8
    longTitle.permanentAddress = QStringLiteral("http://blog.example/new.xml");
    QTest::newRow("a long title takes validators with it, not the redirection")
        << longTitle << address << false << false << true;
    KeptFeed longTarget = keptArticle("http://a/1");
    longTarget.permanentAddress = QStringLiteral("http://blog.example/") + QString(1100, u'x');
    QTest::newRow("a long target") << longTarget << address << true << true << false;
    QTest::newRow("a long feed address: nothing")
        << keptArticle("http://a/1") << QStringLiteral("http://blog.example/") + QString(1100, u'x') << false
        << false << false;
}

void TestFeedMemoryFile::valuesOverAKibibyteAreNotKept()
{
    QFETCH(KeptFeed, feed);
    QFETCH(QString, address);
    QFETCH(bool, articleKept);
    QFETCH(bool, etagKept);
    QFETCH(bool, targetKept);

    QTemporaryDir home;
    const QString path = savedMemoryOf(home, address, feed);
    QVERIFY(!path.isEmpty());
    FeedMemory memory(path, [] { return start; });
    const std::optional<KeptFeed> kept = memory.find(address);
    QCOMPARE(kept && kept->article.has_value(), articleKept);
    QCOMPARE(kept && !kept->validators.ifNoneMatch.isEmpty(), etagKept);
    QCOMPARE(kept && !kept->permanentAddress.isEmpty(), targetKept);
    QVERIFY(readAll(path).size() < 4096);
}

void TestFeedMemoryFile::theLeastRecentlyUsedFeedGoes()
{
    QTemporaryDir home;
    const QString path = home.filePath("feeds.json");
    const auto address = [](int i) { return QStringLiteral("http://blog%1.example/feed").arg(i); };
    {
        FeedMemory memory(path, [] { return start; });
        for (int i = 0; i < FeedMemory::maxFeeds; ++i)
            memory.keep(address(i), keptArticle(address(i) + "/1"));
        QVERIFY(memory.find(address(0))); // used again: now the newest
        memory.keep(address(FeedMemory::maxFeeds), keptArticle("http://new/1"));
        QVERIFY(memory.save());
    }
    FeedMemory memory(path, [] { return start; });
    QVERIFY(memory.find(address(0)));
    QVERIFY(!memory.find(address(1)));
    QVERIFY(memory.find(address(2)));
    QVERIFY(memory.find(address(FeedMemory::maxFeeds)));
}

void TestFeedMemoryFile::noPasswordIsKept_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<KeptFeed>("feed");
    QTest::addColumn<bool>("articleKept");
    QTest::addColumn<bool>("targetKept");

    const QString withPassword = QStringLiteral("http://reader:s3cret@blog.example/feed.xml");
    const QString bare = QStringLiteral("http://blog.example/feed.xml");
    KeptFeed plain = keptArticle(QStringLiteral("http://blog.example/1"));
    plain.permanentAddress = QStringLiteral("http://blog.example/new.xml");
    QTest::newRow("in the feed's address: kept under the address without it")
        << withPassword << plain << true << true;
    KeptFeed target = plain;
    target.permanentAddress = QStringLiteral("http://reader:s3cret@blog.example/new.xml");
    QTest::newRow("in the target: the target is not kept") << bare << target << true << false;
    KeptFeed link = plain;
    link.article->link = QStringLiteral("http://reader:s3cret@blog.example/1");
    QTest::newRow("in the link: the article is not kept") << bare << link << false << true;
}

void TestFeedMemoryFile::noPasswordIsKept()
{
    QFETCH(QString, address);
    QFETCH(KeptFeed, feed);
    QFETCH(bool, articleKept);
    QFETCH(bool, targetKept);

    QTemporaryDir home;
    const QString path = savedMemoryOf(home, address, feed);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.contains("s3cret"));
    FeedMemory memory(path, [] { return start; });
    // The feed is found by the address with its password, as the service
    // gives it, and by the same address without.
    for (const QString &asked : { address, QStringLiteral("http://blog.example/feed.xml") }) {
        const std::optional<KeptFeed> kept = memory.find(asked);
        QVERIFY2(kept, qPrintable(asked));
        QCOMPARE(kept->article.has_value(), articleKept);
        QCOMPARE(!kept->validators.ifNoneMatch.isEmpty(), articleKept);
        QCOMPARE(!kept->permanentAddress.isEmpty(), targetKept);
    }
}

// A feed an earlier program kept under an address with its password goes,
// and the next save leaves the password out of the file.
void TestFeedMemoryFile::anEarlierFileWithAPasswordIsPassedOver()
{
    QTemporaryDir home;
    const QString path = home.filePath("feeds.json");
    writeAll(path,
        "{\"format\":\"corvane feed memory\",\"version\":1,\"feeds\":["
        "{\"address\":\"http://reader:s3cret@blog.example/feed.xml\",\"title\":\"t\",\"link\":\"l\"},"
        "{\"address\":\"http://other.example/feed.xml\",\"title\":\"t\",\"link\":\"l\","
        "\"permanentAddress\":\"http://reader:s3cret@other.example/new.xml\"},"
        "{\"address\":\"http://third.example/feed.xml\",\"title\":\"t\",\"link\":\"l\"}]}");
    {
        FeedMemory memory(path, [] { return start; });
        QVERIFY(!memory.find(QStringLiteral("http://blog.example/feed.xml")));
        QVERIFY(!memory.find(QStringLiteral("http://other.example/feed.xml")));
        QVERIFY(memory.find(QStringLiteral("http://third.example/feed.xml")));
        QVERIFY(memory.save());
    }
    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.contains("s3cret"));
    QVERIFY(bytes.contains("third.example"));
}

void TestFeedMemoryFile::badFilesArePassedOverAndRebuilt_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray sound;
    {
        QTemporaryDir home;
        FeedMemory memory(home.filePath("f.json"), [] { return start; });
        for (int i = 0; i < 20; ++i)
            memory.keep(QStringLiteral("http://old%1/").arg(i), keptArticle("http://old/1"));
        memory.save();
        sound = readAll(home.filePath("f.json"));
    }
    QTest::newRow("garbage") << QByteArray("\x00\xff garbage {[", 14);
    QTest::newRow("cut short") << sound.left(sound.size() / 2);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a newer version") << QByteArray(sound).replace("\"version\":1", "\"version\":2");
    QTest::newRow("another program's JSON") << QByteArray("{\"feeds\":[],\"version\":1}");
    QTest::newRow("a list") << QByteArray("[1,2,3]");
    QTest::newRow("huge") << QByteArray(FeedMemory::maxFileBytes + 1, ' ');
    QTest::newRow("fields of the wrong type") << QByteArray(
        "{\"format\":\"corvane feed memory\",\"version\":1,\"feeds\":[{\"address\":7},"
        "{\"address\":\"http://old0/\",\"etag\":[1],\"title\":\"t\",\"link\":\"l\"},"
        "{\"address\":\"http://old1/\",\"etag\":\"\\u4e2d\",\"title\":\"t\",\"link\":\"l\"},"
        "{\"address\":\"http://old2/\",\"freshUntil\":\"soon\",\"title\":\"t\",\"link\":\"l\"}],"
        "\"holds\":[{\"origin\":5,\"until\":\"x\"}]}");
}

// Whatever the file holds, the memory starts empty of its damage, keeps what
// the program does now, and the next save writes a sound file.
void TestFeedMemoryFile::badFilesArePassedOverAndRebuilt()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir home;
    const QString path = home.filePath("corvane/feeds.json");
    writeAll(path, bytes);
    {
        FeedMemory memory(path, [] { return start; });
        QVERIFY(!memory.find(QStringLiteral("http://old0/")));
        QVERIFY(!memory.find(QStringLiteral("http://old1/")));
        QVERIFY(!memory.find(QStringLiteral("http://old2/")));
        memory.keep(QStringLiteral("http://new/"), keptArticle("http://new/1"));
        QVERIFY(memory.save());
    }
    QVERIFY(QJsonDocument::fromJson(readAll(path)).isObject());
    FeedMemory memory(path, [] { return start; });
    QVERIFY(memory.find(QStringLiteral("http://new/")));
}

void TestFeedMemoryFile::aFolderInItsPlaceIsLeftAlone()
{
    QTemporaryDir home;
    const QString path = home.filePath("corvane/feeds.json");
    QVERIFY(QDir().mkpath(path + "/inside"));
    FeedMemory memory(path, [] { return start; });
    memory.keep(QStringLiteral("http://new/"), keptArticle("http://new/1"));
    QVERIFY(memory.find(QStringLiteral("http://new/")));
    QVERIFY(!memory.save());
    QVERIFY(QFileInfo(path + "/inside").isDir());
}

void TestFeedMemoryFile::anUnreadableFileIsReplaced()
{
    QTemporaryDir home;
    const QString path = home.filePath("feeds.json");
    writeAll(path, "{}");
    // The user's own file, which the user may write but not read (a file
    // made read-only is left alone, as the state files are). Under root the
    // test runs as "nobody", who is given the file and the folder.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    if (::geteuid() == 0) {
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) == 0);
    }
    WithoutRootRights unprivileged;
    if (!unprivileged.isActive())
        QSKIP("root's rights could not be dropped, so no file is unreadable");
    {
        FeedMemory memory(path, [] { return start; });
        memory.keep(QStringLiteral("http://new/"), keptArticle("http://new/1"));
        QVERIFY(memory.save());
    }
    FeedMemory memory(path, [] { return start; });
    QVERIFY(memory.find(QStringLiteral("http://new/")));
}

// A clock turned back, or a file edited by hand, must not silence a blog
// for longer than the caps allow.
void TestFeedMemoryFile::farOffMomentsCountAsPassed()
{
    QTemporaryDir home;
    const QString path = home.filePath("feeds.json");
    const qint64 farOff = start.addYears(5).toSecsSinceEpoch();
    writeAll(path,
        QStringLiteral(
            "{\"format\":\"corvane feed memory\",\"version\":1,\"feeds\":[{\"address\":\"http://a/\","
            "\"title\":\"t\",\"link\":\"l\",\"encode\":\"utf-8\",\"freshUntil\":%1}],"
            "\"holds\":[{\"origin\":\"http://a:80\",\"until\":%1}]}")
            .arg(farOff)
            .toUtf8());
    FeedMemory memory(path, [] { return start; });
    const std::optional<KeptFeed> feed = memory.find(QStringLiteral("http://a/"));
    QVERIFY(feed && feed->article);
    QVERIFY(!feed->freshUntil.isValid());
    QVERIFY(!memory.isHeld(QStringLiteral("http://a:80")));
}

// Two programs at once: each replaces the file whole, so a reader always
// finds one of their files, never a mixture or a torn one.
void TestFeedMemoryFile::twoWritersNeverMixTheirFiles()
{
    QTemporaryDir home;
    const QString path = home.filePath("corvane/feeds.json");
    std::atomic<bool> done { false };
    const auto writer = [&](const QString &name) {
        FeedMemory memory(path, [] { return start; });
        for (int i = 0; i < 200; ++i) {
            memory.keep(
                QStringLiteral("http://%1/").arg(name), keptArticle(QStringLiteral("http://x/%1").arg(i)));
            memory.save();
        }
    };
    int torn = 0;
    int read = 0;
    std::thread first(writer, QStringLiteral("first"));
    std::thread second(writer, QStringLiteral("second"));
    std::thread reader([&] {
        while (!done) {
            const QByteArray bytes = readAll(path);
            if (bytes.isEmpty())
                continue;
            ++read;
            if (!QJsonDocument::fromJson(bytes).isObject())
                ++torn;
        }
    });
    first.join();
    second.join();
    done = true;
    reader.join();
    QCOMPARE(torn, 0);
    QVERIFY(read > 0);
    QVERIFY(QDir(home.filePath("corvane")).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

QTEST_GUILESS_MAIN(TestFeedMemoryFile)
#include "tst_feedmemoryfile.moc"
