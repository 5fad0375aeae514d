// Closing the main window while its worker is busy: in a long pause, or
// waiting on a server that never answers. The window must go at once, the
// worker with it, and nothing may reach the window once it is gone.

#include "tests/e2e/mainwindowrun.h"

namespace {

constexpr int waitBound = 10000;

} // namespace

class TestClosing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingEndsABusyWorker_data();
    void closingEndsABusyWorker();
};

void TestClosing::closingEndsABusyWorker_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::addColumn<bool>("blogAnswered");
    QTest::addColumn<bool>("feedAnswered");
    QTest::addColumn<QString>("lastLineBeforeClosing");
    QTest::addColumn<int>("requestsBeforeClosing");
    QTest::addColumn<QByteArray>("cursorAfter");
    QTest::addColumn<int>("notesStarted");

    QTest::newRow("in a pause of a minute")
        << QByteArray("1") << true << true << QStringLiteral("开始暂停！") << 3 << QByteArray("57") << 1;
    QTest::newRow("next-blog request never answered")
        << QByteArray("0") << false << true << QStringLiteral("进入工作线程！") << 2 << QByteArray("0") << 0;
    QTest::newRow("feed never answered")
        << QByteArray("0") << true << false << QStringLiteral("提取最新文章！") << 3 << QByteArray("0") << 0;
}

void TestClosing::closingEndsABusyWorker()
{
    QFETCH(QByteArray, interval);
    QFETCH(bool, blogAnswered);
    QFETCH(bool, feedAnswered);
    QFETCH(QString, lastLineBeforeClosing);
    QFETCH(int, requestsBeforeClosing);
    QFETCH(QByteArray, cursorAfter);
    QFETCH(int, notesStarted);

    MainWindowRun run(interval);
    ServiceScript script;
    script.blogReplies = { blogAnswered
            ? Reply::ok(blogAnswer(QStringLiteral("博客"), QStringLiteral("57"), run.server.url("/feed")))
            : Reply::neverAnswer() };
    script.feeds = { { "/feed",
        { feedAnswered ? feedReply("文章", "http://blog.example/1") : Reply::neverAnswer() } } };
    run.serve(script);
    run.openWindow();
    run.clickStartStop();
    QTRY_VERIFY_WITH_TIMEOUT(
        run.lastLine() == lastLineBeforeClosing && run.server.requests().size() == requestsBeforeClosing,
        waitBound);

    run.closeWindow(); // fails the program if it does not return

    // Lines the worker wrote while it ended were meant for the gone window;
    // delivering any of them now would touch freed memory. Closing joined
    // the worker, so whatever it sent or queued is in by now.
    run.settle();
    QCOMPARE(run.programRequestCount(), requestsBeforeClosing);
    QCOMPARE(run.dir.readFile("position.txt"), cursorAfter);
    QCOMPARE(run.notes.notes().size(), notesStarted);
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
