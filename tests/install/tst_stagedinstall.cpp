// The installed programs, as a user gets them: installed into a staging folder
// (a prefix other than the one configured, so the programs must find each
// other and the sound module relative to their own location), the desktop
// entry and metainfo passing Debian's validators, and the staged corvane,
// started as the menu starts it, starting the staged plimsor on its first
// announced article.

#include "tests/support/answerbuilders.h"
#include "tests/support/desktopservices.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/processcode.h"
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

constexpr int waitBound = 20000;

QString moduleDir()
{
    return qEnvironmentVariable("CORVANE_MODULE_INSTALL_DIR");
}

QString appId()
{
    return qEnvironmentVariable("CORVANE_APP_ID");
}

// Runs a program to its end; its exit code, or -1 when it could not run or
// did not end in time. The output goes to `output`.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// A process of this machine that runs the given program file.
std::optional<qint64> processRunning(const QString &program)
{
    const QString wanted = canonical(program);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            return pid;
    }
    return std::nullopt;
}

QString workingFolderOf(qint64 pid)
{
    return canonical(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget());
}

} // namespace

class TestStagedInstall : public QObject {
    Q_OBJECT

    QTemporaryDir m_stage;
    QString prefix() const { return m_stage.filePath(QStringLiteral("usr")); }
    QString staged(const QString &relative) const { return prefix() + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_stage.isValid());
        QByteArray output;
        const int code = run(qEnvironmentVariable("CORVANE_CMAKE"),
            { "--install", qEnvironmentVariable("CORVANE_BUILD_DIR"), "--prefix", prefix() }, &output);
        QVERIFY2(code == 0, output.constData());
    }

    void installsEverythingTheProgramsNeed_data()
    {
        QTest::addColumn<QString>("path");

        QTest::newRow("main program") << "bin/corvane";
        QTest::newRow("note program") << "bin/plimsor";
        QTest::newRow("sound module, private") << moduleDir() + "/plimsor_sound.so";
        QTest::newRow("desktop entry") << "share/applications/" + appId() + ".desktop";
        QTest::newRow("metainfo") << "share/metainfo/" + appId() + ".metainfo.xml";
        QTest::newRow("corvane(1)") << "share/man/man1/corvane.1.gz";
        QTest::newRow("plimsor(1)") << "share/man/man1/plimsor.1.gz";
        QTest::newRow("example skin") << "share/doc/corvane/examples/example.skn";
        for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
            QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(size)))
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/corvane.png").arg(size);
    }

    void installsEverythingTheProgramsNeed()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(staged(path)).isFile(), qPrintable(staged(path)));
    }

    void desktopEntryAndMetainfoPassTheValidators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("path");

        QTest::newRow("desktop-file-validate")
            << "desktop-file-validate" << QStringList() << "share/applications/" + appId() + ".desktop";
        QTest::newRow("appstreamcli validate") << "appstreamcli" << QStringList { "validate", "--no-net" }
                                               << "share/metainfo/" + appId() + ".metainfo.xml";
    }

    void desktopEntryAndMetainfoPassTheValidators()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, options);
        QFETCH(QString, path);

        const QString program = QStandardPaths::findExecutable(validator);
        QVERIFY2(!program.isEmpty(), qPrintable(validator + " is missing (scripts/install-deps.sh)"));
        QByteArray output;
        QVERIFY2(run(program, options << staged(path), &output) == 0, output.constData());
    }

    // The desktop entry's command, run the way the menu runs it: in the home
    // folder (here an empty launch folder), with the user's account already in
    // the per-user folder and a sound.wav there, so that the note must load
    // the staged sound module. A click on Start on a real X server, and the
    // staged plimsor runs in the per-user folder. The autostart entry's
    // command does the same with no click; with no tray on this X server its
    // window is shown.
    void stagedCorvaneStartsTheStagedNote_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("click");

        QTest::newRow("from the menu, Start clicked") << QStringList { "--per-user-folder" } << true;
        QTest::newRow("at login, --start and no click")
            << QStringList { "--per-user-folder", "--start" } << false;
    }

    void stagedCorvaneStartsTheStagedNote()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, click);

        for (const char *tool : { "Xvfb", "xdotool" })
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                qPrintable(QStringLiteral("%1 is missing (scripts/install-deps.sh)").arg(tool)));
        QFile entry(staged("share/applications/" + appId() + ".desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray entryText = entry.readAll();
        QVERIFY2(entryText.contains("\nExec=corvane --per-user-folder\n"), entryText.constData());

        VirtualX11Display display;
        QVERIFY2(display.isRunning(), qPrintable(display.error()));
        LoopbackServer server;
        server.setHandler([&server](const RecordedRequest &request) {
            if (request.path() == "/corvane/main.php")
                return request.body.startsWith("action=account")
                    ? Reply::ok("<result><ok>欢迎</ok></result>")
                    : Reply::ok(blogAnswer("博客", "7", server.url("/feed")));
            if (request.path() == "/feed")
                return feedReply("文章", "http://blog.example/1");
            return Reply::response(404, "no such thing");
        });

        TempWorkDir root;
        root.makeFolder("launch");
        root.makeFolder("data/corvane");
        root.writeFile("data/corvane/user.txt", "abc");
        root.writeFile("data/corvane/sound.wav", "not played: no audio device here");
        const QString perUserFolder = canonical(root.filePath("data/corvane"));

        QProcess corvane;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.display());
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("CORVANE_SERVICE_HOST", QString::fromLatin1(server.hostAndPort()));
        corvane.setProcessEnvironment(environment);
        corvane.setWorkingDirectory(root.filePath("launch"));
        corvane.start(staged("bin/corvane"), arguments);
        QVERIFY(corvane.waitForStarted(10000));
        const auto stopCorvane = qScopeGuard([&corvane] {
            corvane.kill();
            corvane.waitForFinished(10000);
        });

        // The prepared folder: the cursor, the two folders and config.xml.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root.filePath("data/corvane/config.xml")), waitBound);
        QVERIFY(QFileInfo(root.filePath("data/corvane/url")).isDir());
        QVERIFY(QFileInfo(root.filePath("data/corvane/exclude")).isDir());
        // With --start the worker may have moved the cursor on already.
        if (click)
            QCOMPARE(root.readFile("data/corvane/position.txt"), QByteArray("0"));

        // Start: the button at the middle of btn1 (group at 3, 392; button at
        // 80, 10, 81 × 33).
        QProcess xdotool;
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert("DISPLAY", display.display());
        xdotool.setProcessEnvironment(onDisplay);
        xdotool.start("xdotool",
            { "search", "--sync", "--onlyvisible", "--pid", QString::number(corvane.processId()), "--name",
                "Tessaly" });
        QVERIFY2(xdotool.waitForFinished(waitBound), "the main window did not appear");
        const QByteArray window = xdotool.readAllStandardOutput().split('\n').value(0).trimmed();
        QVERIFY(!window.isEmpty());
        if (click) {
            xdotool.start("xdotool",
                { "mousemove", "--sync", "--window", QString::fromLatin1(window), "123", "418", "click",
                    "1" });
            QVERIFY(xdotool.waitForFinished(waitBound));
            QCOMPARE(xdotool.exitCode(), 0);
        }

        std::optional<qint64> note;
        QTRY_VERIFY_WITH_TIMEOUT((note = processRunning(staged("bin/plimsor"))).has_value(), waitBound);
        const auto stopNote = qScopeGuard([pid = *note] { ::kill(static_cast<pid_t>(pid), SIGKILL); });

        QCOMPARE(workingFolderOf(*note), perUserFolder);
        QCOMPARE(root.readFile("data/corvane/url/7.txt"), QByteArray("http://blog.example/1"));
        QTRY_COMPARE_WITH_TIMEOUT(root.readFile("data/corvane/position.txt"), QByteArray("7"), waitBound);
        const QString module = canonical(staged(moduleDir() + "/plimsor_sound.so"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            codeFilesOf(*note).contains(module), "the note did not load the staged sound module", waitBound);
        QCOMPARE(
            QDir(root.filePath("launch")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStagedInstall)
#include "tst_stagedinstall.moc"
