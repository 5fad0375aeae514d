#pragma once

// One run of the main window as a user meets it: a working directory with
// config.xml and the state files, a stand-in service and feed server on
// 127.0.0.1, message boxes recorded instead of shown, and the window itself,
// driven by clicks on its Start/Stop button.

#include "main/ui/form1.h"
#include "main/ui/statuslog.h"
#include "tests/support/answerbuilders.h"
#include "tests/support/hangguard.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/recordinglauncher.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"
#include "tests/ui/boxrecorder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

// The service as the window meets it: the account check gets one fixed
// answer, each next-blog request the next of a list and, once the list is
// used up, the error element with `noMoreBlogs`, which ends the worker.
// Feeds are served by path; each path hands out its bodies in turn and
// repeats the last one.
struct ServiceScript {
    Reply accountReply = Reply::ok("<result><ok>欢迎使用！</ok></result>");
    QList<Reply> blogReplies;
    QList<std::pair<QByteArray, QList<Reply>>> feeds;
};

inline const QString noMoreBlogs = QStringLiteral("没有新的博客了");

// The path of the test's own request to the stand-in service's server.
inline const QByteArray markerPath = "/test-marker";

inline QByteArray configWithRequestInterval(const QByteArray &minutes)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config auto_close=\"-1\" close_interval=\"1\" "
           "auto_visit=\"0\" request_interval=\""
        + minutes + "\" language=\"0\">\r\n<filter></filter>\r\n</config>";
}

class MainWindowRun {
public:
    // request_interval as config.xml gives it: "0" makes the cycles follow
    // each other, "1" pauses a minute.
    explicit MainWindowRun(const QByteArray &requestInterval = "0")
    {
        dir.writeFile("config.xml", configWithRequestInterval(requestInterval));
        dir.writeFile("user.txt", "abc");
        dir.writeFile("position.txt", "0");
        dir.makeFolder("url");
        dir.makeFolder("exclude");
    }
    ~MainWindowRun() { closeWindow(); }
    MainWindowRun(const MainWindowRun &) = delete;
    MainWindowRun &operator=(const MainWindowRun &) = delete;

    void serve(const ServiceScript &script)
    {
        auto blogs = std::make_shared<QList<Reply>>(script.blogReplies);
        auto feeds = std::make_shared<QList<std::pair<QByteArray, QList<Reply>>>>(script.feeds);
        const Reply account = script.accountReply;
        server.setHandler([account, blogs, feeds](const RecordedRequest &request) {
            if (request.path() == markerPath) {
                Reply marker = Reply::ok("marker");
                const QByteArray target = request.target;
                marker.delay = std::chrono::milliseconds(target.mid(target.indexOf('?') + 1).toInt());
                return marker;
            }
            if (request.path() == "/corvane/main.php") {
                if (request.body.startsWith("action=account"))
                    return account;
                if (!blogs->isEmpty())
                    return blogs->takeFirst();
                return Reply::ok("<result><error>" + noMoreBlogs.toUtf8() + "</error></result>");
            }
            for (auto &[path, replies] : *feeds) {
                if (request.path() == path)
                    return replies.size() > 1 ? replies.takeFirst() : replies.first();
            }
            return Reply::response(404, "no such feed");
        });
    }

    // Made after config.xml is in place, since the window reads it when it
    // is created.
    void openWindow(NoteLauncher *launcher = nullptr)
    {
        form = std::make_unique<TForm1>();
        form->setNoteLauncherForTesting(launcher ? launcher : &notes);
        form->show();
    }

    // Destroying the window is what closing it does to a running worker.
    void closeWindow()
    {
        if (!form)
            return;
        HangGuard guard("closing the main window", std::chrono::seconds(15));
        form.reset();
    }

    void clickStartStop() { QTest::mouseClick(form->btn1, Qt::LeftButton); }
    // The account check runs off the window's thread; its outcome is in
    // once the button can be pressed again.
    void waitForAccountCheck() { QTRY_VERIFY_WITH_TIMEOUT(form->btn1->isEnabled(), 10000); }
    QString caption() const { return form->btn1->text(); }
    QStringList log() const { return form->RzRichEdit2->lines(); }
    QString lastLine() const
    {
        const QStringList lines = log();
        return lines.isEmpty() ? QString() : lines.last();
    }

    // The point after which a test may say that something did not happen.
    // Runs once the program can no longer start anything new (its threads
    // ended, or none was started): what they queued for the window is
    // delivered, and a request of the test's own goes to the server after
    // every request the program's connections had sent, and is answered
    // no sooner than answerDelayMs. The server accepts connections in the
    // order they came and serves them on one thread, so once the marker's
    // answer is in, every earlier request is recorded and every earlier
    // answer that waited no longer than the marker's is sent.
    void settle(int answerDelayMs = 0)
    {
        QCoreApplication::sendPostedEvents();
        QProcess curl;
        curl.start("curl",
            { "--silent", "--show-error", "--output", "/dev/null", "--max-time", "30",
                server.url(QString::fromLatin1(markerPath) + "?" + QString::number(answerDelayMs)) });
        QVERIFY2(
            curl.waitForFinished(40000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0,
            curl.readAllStandardError().constData());
        QCoreApplication::sendPostedEvents();
    }

    // The requests the program made, the test's own left out.
    int programRequestCount() const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path() != markerPath;
        return count;
    }

    QList<QByteArray> serviceBodies() const
    {
        QList<QByteArray> bodies;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path() == "/corvane/main.php")
                bodies += request.body;
        }
        return bodies;
    }

    TempWorkDir dir;
    LoopbackServer server;
    ScopedEnv serviceHost { "CORVANE_SERVICE_HOST", server.hostAndPort() };
    BoxRecorder boxes;
    RecordingLauncher notes;
    // Last, so that it goes first: the worker it may run uses all of the above.
    std::unique_ptr<TForm1> form;
};
