// A feed address with a user name and password in it, as the service may
// list a private feed: the request still goes to that address, but the
// article's link, and so the note's command line (which every local user can
// read), the link file of the working folder and the feed memory's file
// never carry them.

#include "tests/support/workerrun.h"

#include <QtTest>

class TestFeedCredentials : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linksLeaveThePasswordBehind_data();
    void linksLeaveThePasswordBehind();
};

void TestFeedCredentials::linksLeaveThePasswordBehind_data()
{
    QTest::addColumn<QString>("link"); // as the feed writes it
    QTest::addColumn<QString>("expected"); // %1: the feed server's host and port
    QTest::addColumn<bool>("movedForGood"); // the feed's address answers 301

    QTest::newRow("relative to the root") << "/post/1"
                                          << "http://%1/post/1" << false;
    QTest::newRow("relative to the feed") << "post/1"
                                          << "http://%1/post/1" << false;
    QTest::newRow("a query alone") << "?p=1"
                                   << "http://%1/feed.xml?p=1" << false;
    QTest::newRow("absolute") << "http://blog.example/post/1"
                              << "http://blog.example/post/1" << false;
    QTest::newRow("protocol-relative") << "//blog.example/post/1"
                                       << "http://blog.example/post/1" << false;
    QTest::newRow("relative, after a permanent redirection") << "/post/1"
                                                             << "http://%1/post/1" << true;
}

void TestFeedCredentials::linksLeaveThePasswordBehind()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QFETCH(bool, movedForGood);

    WorkerRun f;
    LoopbackServer feeds;
    feeds.setHandler([&](const RecordedRequest &request) {
        if (movedForGood && request.path() == "/feed.xml")
            return Reply::redirect("/new.xml", 301);
        return feedReply("t", link);
    });
    const QString hostAndPort = QString::fromLatin1(feeds.hostAndPort());
    const QString address = QStringLiteral("http://reader:s3cret@%1/feed.xml").arg(hostAndPort);
    expected = expected.arg(hostAndPort);
    f.serve({ blogAnswer("b", "57", address) });
    QVERIFY(f.run());

    QCOMPARE(feeds.requests().first().path(), QByteArray("/feed.xml"));
    QCOMPARE(f.launcher.notes().size(), 1);
    QCOMPARE(f.launcher.notes().first().at(2), expected);
    QCOMPARE(f.dir.readFile("url/57.txt"), expected.toUtf8());

    // The memory kept the feed, under its address without the password.
    const QString memoryFile = f.feedMemory.filePath();
    QVERIFY(QFile::exists(memoryFile));
    QFile file(memoryFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(!bytes.contains("s3cret"), bytes.constData());
    FeedMemory memory(memoryFile);
    const std::optional<KeptFeed> kept = memory.find(address);
    QVERIFY(kept && kept->article);
    QCOMPARE(kept->article->link, expected);
    QCOMPARE(kept->permanentAddress,
        movedForGood ? QStringLiteral("http://%1/new.xml").arg(hostAndPort) : QString());
}

QTEST_GUILESS_MAIN(TestFeedCredentials)
#include "tst_feedcredentials.moc"
