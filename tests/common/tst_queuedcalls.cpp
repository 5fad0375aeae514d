// Calls handed to another thread's object: they run there, in the order they
// were handed over, and never after the object is gone. Under
// ThreadSanitizer (scripts/sanitize.sh tsan) the plain data a call reads
// from the thread that queued it is a race unless the hand-over is told to
// it, so the same cases check that too.

#include "common/base/queuedcalls.h"

#include <QtTest>

#include <QThread>

#include <memory>
#include <thread>
#include <vector>

class TestQueuedCalls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runOnTheReceiversThreadInOrder_data();
    void runOnTheReceiversThreadInOrder();
    void notRunInsidePost();
    void droppedWithTheReceiver();
};

void TestQueuedCalls::runOnTheReceiversThreadInOrder_data()
{
    QTest::addColumn<int>("senders");
    QTest::newRow("one thread's calls keep their order") << 1;
    QTest::newRow("each of several threads keeps its own order") << 3;
}

void TestQueuedCalls::runOnTheReceiversThreadInOrder()
{
    QFETCH(int, senders);
    constexpr int callsEach = 200;
    QueuedCalls calls;
    // Plain data, written by the sender before the call and read by it on
    // this thread: nothing but the hand-over orders the two.
    std::vector<std::vector<int>> received(static_cast<size_t>(senders));
    int wrongThread = 0;
    int done = 0;

    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            for (int i = 0; i < callsEach; ++i) {
                calls.post([&, sender, value = std::make_shared<int>(i)] {
                    if (QThread::currentThread() != calls.thread())
                        ++wrongThread;
                    received[static_cast<size_t>(sender)].push_back(*value);
                    ++done;
                });
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QTRY_COMPARE(done, senders * callsEach);

    QCOMPARE(wrongThread, 0);
    for (const std::vector<int> &one : received) {
        QCOMPARE(static_cast<int>(one.size()), callsEach);
        for (int i = 0; i < callsEach; ++i)
            QCOMPARE(one[static_cast<size_t>(i)], i);
    }
}

void TestQueuedCalls::notRunInsidePost()
{
    // A call queued from the receiver's own thread waits for the event loop,
    // as a queued invokeMethod does, so a caller holding a lock never runs
    // the call under it.
    QueuedCalls calls;
    bool ran = false;
    calls.post([&] { ran = true; });
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

void TestQueuedCalls::droppedWithTheReceiver()
{
    // What a dropped call holds is freed with it: a window closed with lines
    // still queued leaks nothing and runs nothing against its dead widgets.
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        QueuedCalls calls;
        std::thread sender([&, held = std::move(held)]() mutable {
            calls.post([&ran, held = std::move(held)] { ran = *held == 7; });
        });
        sender.join();
    }
    QVERIFY(watch.expired());
    // The loop gets its chance: had the event outlived its receiver it would
    // run here.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

QTEST_GUILESS_MAIN(TestQueuedCalls)
#include "tst_queuedcalls.moc"
