// The Start/Stop button of the main window against a stand-in service: what a
// click starts, the status lines in the log, how each outcome of the account
// check leaves the window, and which clicks a running or ended worker allows.

#include "common/widgets/messageboxes.h"
#include "main/engine/serviceanswer.h"
#include "tests/e2e/mainwindowrun.h"

#include <QFile>

#include <new>
#include <stdexcept>

namespace {

const QString checking = QStringLiteral("请稍后，正在验证用户信息...");
const QString startCaption = QStringLiteral("开始沙发");
const QString stopCaption = QStringLiteral("停止沙发");
const QString workerEnded = QStringLiteral("退出工作线程！");
constexpr int waitBound = 10000;

// One blog with one article, then the service's error element.
ServiceScript oneBlogThenError(const MainWindowRun &run)
{
    ServiceScript script;
    script.blogReplies = { Reply::ok(blogAnswer(
        QStringLiteral("小王的博客"), QStringLiteral("57"), run.server.url(QStringLiteral("/feed/57")))) };
    script.feeds = { { "/feed/57",
        { feedReply(QStringLiteral("第一篇"), QStringLiteral("http://blog.example/1")) } } };
    return script;
}

} // namespace

class TestStartStop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startRunsTheCycleAndLogsEachStepInOrder();
    void aWorkerThatEndedByItselfNeedsTwoClicksToStartAgain();
    void failedAccountCheckStartsNoWorker_data();
    void failedAccountCheckStartsNoWorker();
    void missingAccountFileSendsNothing();
    void stopDuringThePauseEndsTheWorkerAndStartWorks();
    void aWorkerThatCannotStartLeavesStartUsable();
};

void TestStartStop::startRunsTheCycleAndLogsEachStepInOrder()
{
    MainWindowRun run;
    run.serve(oneBlogThenError(run));
    run.openWindow();

    run.clickStartStop();
    QCOMPARE(run.caption(), stopCaption);
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), workerEnded, waitBound);

    QCOMPARE(run.log(),
        QStringList({ checking, "欢迎使用！", "进入工作线程！", "博客：小王的博客", "提取最新文章！",
            "开始提示！", "开始暂停！", noMoreBlogs, workerEnded }));
    QCOMPARE(run.notes.notes(),
        QList<QStringList>({ { "小王的博客", "第一篇", "http://blog.example/1", "57", "abc" } }));
    QCOMPARE(run.serviceBodies(),
        QList<QByteArray>({ "action=account&account=abc", "action=get&position=0&account=abc",
            "action=get&position=57&account=abc" }));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("57"));
    QCOMPARE(run.dir.readFile("url/57.txt"), QByteArray("http://blog.example/1"));
    QVERIFY(run.boxes.boxes.isEmpty());
}

// The worker never touches the button, so after it ended on its own the
// button still offers Stop: the first click only resets it.
void TestStartStop::aWorkerThatEndedByItselfNeedsTwoClicksToStartAgain()
{
    MainWindowRun run;
    run.serve(oneBlogThenError(run));
    run.openWindow();
    run.clickStartStop();
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), workerEnded, waitBound);
    QTRY_VERIFY_WITH_TIMEOUT(!run.form->working, waitBound);
    QCOMPARE(run.caption(), stopCaption);
    const QStringList logBefore = run.log();

    // Whatever the reset might start would show in the next run's lines and
    // requests, which are compared whole once that run has ended.
    run.clickStartStop();
    QCOMPARE(run.caption(), startCaption);
    QCOMPARE(run.log(), logBefore);
    QVERIFY(run.boxes.boxes.isEmpty());

    run.clickStartStop();
    QCOMPARE(run.caption(), stopCaption);
    // At least: a wait for exactly five new lines would pass over them when
    // a line too many came at once; the lines themselves are compared next.
    QTRY_VERIFY_WITH_TIMEOUT(
        run.log().size() >= logBefore.size() + 5 && run.lastLine() == workerEnded && !run.form->working,
        waitBound);
    run.settle();
    QCOMPARE(run.log().mid(logBefore.size()),
        QStringList({ checking, "欢迎使用！", "进入工作线程！", noMoreBlogs, workerEnded }));
    // A new check, and the new worker goes on from the stored cursor.
    QCOMPARE(run.serviceBodies().mid(3),
        QList<QByteArray>({ "action=account&account=abc", "action=get&position=57&account=abc" }));
    QVERIFY(run.boxes.boxes.isEmpty());
}

void TestStartStop::failedAccountCheckStartsNoWorker_data()
{
    QTest::addColumn<Reply>("accountReply");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("errorBox"); // empty: none
    // What the check throws before it sends anything: "" the real check,
    // "runtime_error", "bad_alloc", "int"
    QTest::addColumn<QByteArray>("thrown");

    const QByteArray emptyFirstChild = "<result><ok></ok></result>";
    const AccountCheckOutcome unreadable = readAccountAnswer(QString::fromUtf8(emptyFirstChild));
    QVERIFY(std::holds_alternative<ServiceReplyUnreadable>(unreadable));
    const QString readerMessage = std::get<ServiceReplyUnreadable>(unreadable).message;
    QVERIFY(!readerMessage.isEmpty());

    const QStringList unheard { checking, "接口出现问题，请联系管理员！" };
    QTest::newRow("error element") << Reply::ok("<result><error>账号不存在</error></result>") << false
                                   << QStringList { checking, "账号不存在" } << QString() << QByteArray();
    QTest::newRow("status 500") << Reply::response(500, "<result><ok>欢迎</ok></result>") << false << unheard
                                << QString() << QByteArray();
    QTest::newRow("nobody listening") << Reply() << true << unheard << QString() << QByteArray();
    QTest::newRow("empty first child") << Reply::ok(emptyFirstChild) << false << QStringList { checking }
                                       << withFullStop(readerMessage) << QByteArray();
    // A failure in the check itself ends neither the program nor Start.
    QTest::newRow("the check throws a std::exception")
        << Reply() << false << unheard << QString() << QByteArray("runtime_error");
    QTest::newRow("the check runs out of memory")
        << Reply() << false << unheard << QString() << QByteArray("bad_alloc");
    QTest::newRow("the check throws what is no std::exception")
        << Reply() << false << unheard << QString() << QByteArray("int");
}

void TestStartStop::failedAccountCheckStartsNoWorker()
{
    QFETCH(Reply, accountReply);
    QFETCH(bool, closedPort);
    QFETCH(QStringList, log);
    QFETCH(QString, errorBox);
    QFETCH(QByteArray, thrown);

    MainWindowRun run;
    ServiceScript script;
    script.accountReply = accountReply;
    run.serve(script);
    std::optional<ScopedEnv> unreachable;
    if (closedPort) {
        QByteArray freedPort;
        {
            LoopbackServer gone;
            freedPort = gone.hostAndPort();
        }
        unreachable.emplace("CORVANE_SERVICE_HOST", freedPort);
    }
    run.openWindow();
    if (!thrown.isEmpty()) {
        run.form->setAccountCheckForTesting([thrown](HttpClient &, const QString &) -> AccountCheckOutcome {
            if (thrown == "runtime_error")
                throw std::runtime_error("no TLS context");
            if (thrown == "bad_alloc")
                throw std::bad_alloc();
            throw 7;
        });
    }

    run.clickStartStop();
    run.waitForAccountCheck();

    QCOMPARE(run.caption(), stopCaption);
    // A worker is marked working before its thread exists and unmarked only
    // once its loop has ended, so with none working now, one that ran at all
    // has made its requests and queued its lines already.
    QVERIFY(!run.form->working);
    run.settle();
    QCOMPARE(run.log(), log);
    QCOMPARE(run.serviceBodies(),
        closedPort || !thrown.isEmpty() ? QList<QByteArray>()
                                        : QList<QByteArray>({ "action=account&account=abc" }));
    if (errorBox.isEmpty()) {
        QVERIFY(run.boxes.boxes.isEmpty());
    } else {
        QCOMPARE(run.boxes.boxes.size(), 1);
        QCOMPARE(run.boxes.boxes.at(0).kind, BoxKind::Error);
        QCOMPARE(run.boxes.boxes.at(0).caption, programTitle());
        QCOMPARE(run.boxes.boxes.at(0).text, errorBox);
    }
}

void TestStartStop::missingAccountFileSendsNothing()
{
    MainWindowRun run;
    QVERIFY(QFile::remove(run.dir.filePath("user.txt")));
    ServiceScript script;
    script.accountReply = Reply::ok("<result><error>账号不存在</error></result>");
    run.serve(script);
    run.openWindow();

    run.clickStartStop();
    QCOMPARE(run.log(), QStringList { checking });
    QCOMPARE(run.boxes.boxes.size(), 1);
    QCOMPARE(run.boxes.boxes.at(0).kind, BoxKind::Error);
    QCOMPARE(run.boxes.boxes.at(0).caption, programTitle());
    QCOMPARE(run.boxes.boxes.at(0).text, QStringLiteral("The specified file was not found."));
    QCOMPARE(run.caption(), stopCaption);
    QVERIFY(!run.form->working);

    run.clickStartStop();
    QCOMPARE(run.caption(), startCaption);
    QCOMPARE(run.boxes.boxes.size(), 1);
    QCOMPARE(run.log(), QStringList { checking });
    QVERIFY(run.server.requests().isEmpty());

    run.dir.writeFile("user.txt", "xyz");
    run.clickStartStop();
    run.waitForAccountCheck();
    QCOMPARE(run.serviceBodies(), QList<QByteArray>({ "action=account&account=xyz" }));
    QCOMPARE(run.log(), QStringList({ checking, checking, "账号不存在" }));
    QCOMPARE(run.boxes.boxes.size(), 1);
}

// A Stop wakes the worker from its pause (here 10000 minutes): it ends at
// once with its usual last line, and Start then works at once: a new account
// check and a new worker from the stored cursor.
void TestStartStop::stopDuringThePauseEndsTheWorkerAndStartWorks()
{
    MainWindowRun run("10000");
    ServiceScript script = oneBlogThenError(run);
    script.blogReplies += Reply::ok(blogAnswer(
        QStringLiteral("小李的博客"), QStringLiteral("58"), run.server.url(QStringLiteral("/feed/57"))));
    run.serve(script);
    run.openWindow();
    run.clickStartStop();
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), QStringLiteral("开始暂停！"), waitBound);
    const QStringList logInPause = run.log();

    run.clickStartStop();
    QCOMPARE(run.caption(), startCaption);
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), workerEnded, waitBound);
    QCOMPARE(run.log(), logInPause + QStringList { workerEnded });
    QCOMPARE(run.serviceBodies().size(), 2); // no next request after the Stop

    run.clickStartStop();
    QVERIFY(run.boxes.boxes.isEmpty());
    QCOMPARE(run.caption(), stopCaption);
    QTRY_VERIFY_WITH_TIMEOUT(run.log().contains(QStringLiteral("博客：小李的博客")), waitBound);
    QCOMPARE(run.serviceBodies().mid(2, 2),
        QList<QByteArray>({ "action=account&account=abc", "action=get&position=57&account=abc" }));
}

// A worker thread the system does not give leaves no worker behind: the
// flag that refuses a second Start is down again, the log says so, the
// button offers Start, and the next Start runs a worker.
void TestStartStop::aWorkerThatCannotStartLeavesStartUsable()
{
    MainWindowRun run;
    run.serve(oneBlogThenError(run));
    run.openWindow();
    run.form->setWorkerStackSizeForTesting(1);

    run.clickStartStop();
    run.waitForAccountCheck();

    QCOMPARE(run.log(), QStringList({ checking, "欢迎使用！", "工作线程无法启动，请稍后再试！" }));
    QVERIFY(!run.form->working);
    QCOMPARE(run.caption(), startCaption);
    QVERIFY(run.boxes.boxes.isEmpty());

    run.form->setWorkerStackSizeForTesting(0);
    run.clickStartStop();
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), workerEnded, waitBound);
    QCOMPARE(run.log().mid(3),
        QStringList({ checking, "欢迎使用！", "进入工作线程！", "博客：小王的博客", "提取最新文章！",
            "开始提示！", "开始暂停！", noMoreBlogs, workerEnded }));
    QVERIFY(run.boxes.boxes.isEmpty());
}

QTEST_MAIN(TestStartStop)
#include "tst_startstop.moc"
