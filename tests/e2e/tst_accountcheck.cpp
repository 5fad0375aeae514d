// The account check of Start while the service takes its time: the window
// goes on drawing and answering, Start cannot be pressed twice, and closing
// the window ends the check at once. An answer that comes when the window is
// already closing, or after it is gone, starts nothing and touches nothing.

#include "tests/e2e/mainwindowrun.h"

#include <QThread>

namespace {

const QString checking = QStringLiteral("请稍后，正在验证用户信息...");
const QString stopCaption = QStringLiteral("停止沙发");
constexpr int waitBound = 10000;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestAccountCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWindowAnswersWhileTheServiceIsSilent();
    void anAnswerTheClosingWindowDidNotTakeStartsNothing_data();
    void anAnswerTheClosingWindowDidNotTakeStartsNothing();
};

void TestAccountCheck::theWindowAnswersWhileTheServiceIsSilent()
{
    MainWindowRun run;
    ServiceScript script;
    script.accountReply = Reply::neverAnswer();
    run.serve(script);
    run.openWindow();
    PaintCounter painted(run.form.get());

    {
        // A check on the window's thread would hold the click for the whole
        // request bound.
        HangGuard guard("a click on Start", std::chrono::seconds(5));
        run.clickStartStop();
    }
    QTRY_COMPARE_WITH_TIMEOUT(run.server.requests().size(), 1, waitBound);
    QCOMPARE(run.log(), QStringList { checking });
    QCOMPARE(run.caption(), stopCaption);
    QVERIFY(!run.form->btn1->isEnabled());

    // It repaints and takes input while the service is silent.
    const int paintsBefore = painted.paints;
    run.form->update();
    QTRY_VERIFY_WITH_TIMEOUT(painted.paints > paintsBefore, waitBound);
    QTest::keyClicks(run.form->RzRichEdit1, "ab");
    QCOMPARE(run.form->RzRichEdit1->toPlainText(), QStringLiteral("ab"));

    // Neither a click nor a press from code starts a second check or stops.
    run.clickStartStop();
    run.form->btn1Click();
    QCOMPARE(run.caption(), stopCaption);
    QCOMPARE(run.log(), QStringList { checking });
    QVERIFY(!run.form->btn1->isEnabled());
    QVERIFY(run.boxes.boxes.isEmpty());

    run.closeWindow(); // fails the program if it does not return
    // Closing joined the check; a second one would have sent its request.
    run.settle();
    QCOMPARE(run.serviceBodies(), QList<QByteArray>({ "action=account&account=abc" }));
    QVERIFY(run.boxes.boxes.isEmpty());
}

void TestAccountCheck::anAnswerTheClosingWindowDidNotTakeStartsNothing_data()
{
    QTest::addColumn<int>("answerDelayMs");
    QTest::addColumn<int>("busyBeforeClosingMs");

    // The answer is in and handed to the window, which is busy and closes
    // before it gets to it.
    QTest::newRow("answered before the window closed") << 0 << 500;
    // The window is gone when the service speaks.
    QTest::newRow("answered after the window closed") << 800 << 0;
}

void TestAccountCheck::anAnswerTheClosingWindowDidNotTakeStartsNothing()
{
    QFETCH(int, answerDelayMs);
    QFETCH(int, busyBeforeClosingMs);

    MainWindowRun run;
    ServiceScript script;
    script.accountReply.delay = std::chrono::milliseconds(answerDelayMs);
    run.serve(script);
    run.openWindow();
    run.clickStartStop();
    // Waiting without taking events, as a window busy with something else.
    for (int waited = 0; run.server.requests().isEmpty() && waited < waitBound; waited += 10)
        QThread::msleep(10);
    QCOMPARE(run.server.requests().size(), 1);
    QThread::msleep(static_cast<unsigned long>(busyBeforeClosingMs));

    run.closeWindow();
    // Past the moment the service answered, had anyone listened.
    run.settle(answerDelayMs);

    QCOMPARE(run.serviceBodies(), QList<QByteArray>({ "action=account&account=abc" }));
    QVERIFY(run.boxes.boxes.isEmpty());
}

QTEST_MAIN(TestAccountCheck)
#include "tst_accountcheck.moc"
