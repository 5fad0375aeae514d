// One corvane per working folder, with the real program on a real X server
// (Xvfb with openbox): a later start in the same folder hands over to the
// running one and ends, starts in two folders run side by side, and a copy
// killed outright leaves nothing that blocks the next start. Every corvane
// gets a runtime folder of the test's own and a stand-in service on
// 127.0.0.1.

#include "main/ui/folderhandover.h"
#include "main/ui/formtexts.h"
#include "platform/core.h"
#include "tests/support/desktopservices.h"
#include "tests/support/loopbackserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int waitBound = 20000;

QString runTool(const QString &display, const QString &program, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(waitBound)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A working folder with what corvane reads at start and a Start needs.
std::unique_ptr<QTemporaryDir> preparedFolder()
{
    auto folder = std::make_unique<QTemporaryDir>();
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    };
    write(QStringLiteral("config.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config auto_close=\"-1\" close_interval=\"1\" "
        "auto_visit=\"0\" request_interval=\"1\" language=\"0\">\r\n<filter></filter>\r\n</config>");
    write(QStringLiteral("user.txt"), "abc");
    write(QStringLiteral("position.txt"), "0");
    QDir(folder->path()).mkpath(QStringLiteral("url"));
    QDir(folder->path()).mkpath(QStringLiteral("exclude"));
    return folder;
}

} // namespace

class TestSingleCopy : public QObject {
    Q_OBJECT

private:
    // A corvane started in `folder`; killed, if it still runs, when the test ends.
    std::unique_ptr<QProcess> startCorvane(const QString &folder, const QStringList &arguments = {})
    {
        auto corvane = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display->display());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir->path());
        // No session bus, so no notification area: a minimised window stays
        // an ordinary minimised one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + m_runtimeDir->filePath(QStringLiteral("no-bus")));
        environment.insert(
            QStringLiteral("CORVANE_SERVICE_HOST"), QString::fromLatin1(m_server->hostAndPort()));
        corvane->setProcessEnvironment(environment);
        corvane->setWorkingDirectory(folder);
        corvane->start(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/corvane"), arguments);
        corvane->waitForStarted(waitBound);
        return corvane;
    }

    // The main window of the running corvane, once it is shown; empty when
    // none comes (the process ended, say).
    QString windowOf(const QProcess &corvane)
    {
        return runTool(m_display->display(), QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(corvane.processId()), QStringLiteral("--name"), QStringLiteral("Tessaly") })
            .split(QLatin1Char('\n'))
            .first();
    }

    QString mapState(const QString &window)
    {
        static const QRegularExpression field(QStringLiteral("Map State: (\\w+)"));
        return field
            .match(
                runTool(m_display->display(), QStringLiteral("xwininfo"), { QStringLiteral("-id"), window }))
            .captured(1);
    }

    int accountChecks() const
    {
        int count = 0;
        for (const RecordedRequest &request : m_server->requests())
            count += request.body.startsWith("action=account");
        return count;
    }

    // Runs a start that is to hand over, and returns what it said.
    static QByteArray endedAfterHandingOver(QProcess &later, int exitStatus)
    {
        if (!later.waitForFinished(waitBound))
            return "still running";
        const QByteArray said = later.readAllStandardError();
        if (later.exitStatus() != QProcess::NormalExit || later.exitCode() != exitStatus)
            return "ended with " + QByteArray::number(later.exitCode()) + ": " + said;
        return said;
    }

    static QByteArray said(const QString &text) { return (CommandLineText::errorPrefix + text).toUtf8(); }

    std::unique_ptr<VirtualX11Display> m_display;
    std::unique_ptr<X11WindowManager> m_windowManager;
    std::unique_ptr<QTemporaryDir> m_runtimeDir;
    std::unique_ptr<LoopbackServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<VirtualX11Display>();
        QVERIFY2(m_display->isRunning(), qPrintable(m_display->error()));
        m_windowManager = std::make_unique<X11WindowManager>(m_display->display());
        QVERIFY2(m_windowManager->isRunning(), qPrintable(m_windowManager->error()));
    }

    void init()
    {
        m_runtimeDir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<LoopbackServer>();
        // The account check is never answered: a Start stays under way for
        // as long as the test looks.
        m_server->setHandler([](const RecordedRequest &) { return Reply::neverAnswer(); });
    }

    void cleanup()
    {
        m_server.reset();
        m_runtimeDir.reset();
    }

    void laterStartInTheSameFolderHandsOver_data()
    {
        QTest::addColumn<QStringList>("firstArguments");
        QTest::addColumn<QStringList>("laterArguments");
        QTest::addColumn<QString>("laterSays");
        QTest::addColumn<int>("accountChecks");

        QTest::newRow("the window comes back from minimised")
            << QStringList() << QStringList() << CommandLineText::handedOverRaised << 0;
        QTest::newRow("--start presses Start in the running one")
            << QStringList() << QStringList { "--start" } << CommandLineText::handedOverStarted << 1;
        QTest::newRow("--start leaves a running one that is working as it is")
            << QStringList { "--start" } << QStringList { "--start" } << CommandLineText::handedOverWorking
            << 1;
    }

    void laterStartInTheSameFolderHandsOver()
    {
        QFETCH(QStringList, firstArguments);
        QFETCH(QStringList, laterArguments);
        QFETCH(QString, laterSays);
        QFETCH(int, accountChecks);

        const auto folder = preparedFolder();
        const auto first = startCorvane(folder->path(), firstArguments);
        const auto stopFirst = qScopeGuard([&first] {
            first->kill();
            first->waitForFinished();
        });
        const QString window = windowOf(*first);
        QVERIFY2(!window.isEmpty(), "the first corvane's window did not appear");
        if (!firstArguments.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(this->accountChecks(), 1, waitBound);
        runTool(m_display->display(), QStringLiteral("xdotool"),
            { QStringLiteral("windowminimize"), QStringLiteral("--sync"), window });
        QTRY_COMPARE_WITH_TIMEOUT(mapState(window), QStringLiteral("IsUnMapped"), waitBound);

        const auto later = startCorvane(folder->path(), laterArguments);
        QCOMPARE(endedAfterHandingOver(*later, 0), said(laterSays));
        QTRY_COMPARE_WITH_TIMEOUT(mapState(window), QStringLiteral("IsViewable"), waitBound);
        QTRY_COMPARE_WITH_TIMEOUT(this->accountChecks(), accountChecks, waitBound);
    }

    // Two folders are two accounts: each start gets a window of its own.
    void startsInTwoFoldersRunSideBySide()
    {
        const auto one = preparedFolder();
        const auto other = preparedFolder();
        const auto first = startCorvane(one->path());
        const auto second = startCorvane(other->path());
        const auto stop = qScopeGuard([&] {
            for (QProcess *corvane : { first.get(), second.get() }) {
                corvane->kill();
                corvane->waitForFinished();
            }
        });
        QVERIFY2(!windowOf(*first).isEmpty(), "the first corvane's window did not appear");
        QVERIFY2(!windowOf(*second).isEmpty(), second->readAllStandardError().constData());
    }

    // SIGKILL leaves the lock file and the socket behind; neither stops the
    // next start, which runs and then answers the one after it.
    void startAfterTheRunningOneWasKilled()
    {
        const auto folder = preparedFolder();
        const auto killed = startCorvane(folder->path());
        QVERIFY2(!windowOf(*killed).isEmpty(), "the first corvane's window did not appear");
        killed->kill();
        QVERIFY(killed->waitForFinished(waitBound));
        QVERIFY(QFile::exists(folder->filePath(folderLockFileName)));
        QCOMPARE(QDir(m_runtimeDir->filePath(QStringLiteral("corvane")))
                     .entryList({ QStringLiteral("*.socket") }, QDir::System)
                     .size(),
            1);

        const auto next = startCorvane(folder->path());
        const auto stopNext = qScopeGuard([&next] {
            next->kill();
            next->waitForFinished();
        });
        QVERIFY2(!windowOf(*next).isEmpty(), next->readAllStandardError().constData());

        const auto later = startCorvane(folder->path());
        QCOMPARE(endedAfterHandingOver(*later, 0), said(CommandLineText::handedOverRaised));
    }

    // A folder held by a process that does not answer (hung, or another
    // machine on a shared folder) gets no second copy: the start gives up
    // after its bound and says why.
    void claimedFolderThatNobodyAnswersForIsLeftAlone()
    {
        const auto folder = preparedFolder();
        platform::FolderClaimOutcome held
            = platform::FolderClaim::take(QFile::encodeName(folder->filePath(folderLockFileName)));
        QVERIFY(std::holds_alternative<platform::FolderClaim>(held));

        const auto later = startCorvane(folder->path());
        const QByteArray text = endedAfterHandingOver(*later, 1);
        QVERIFY2(
            text.startsWith(said(CommandLineText::runningCopyUnreachable.section(QLatin1Char('%'), 0, 0))),
            text.constData());
    }
};

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
