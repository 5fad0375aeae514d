// Notes started by the main window's worker: one per new link of a blog,
// and the real note program started beside the main program with the
// article's five values, in the main program's working directory.

#include "common/widgets/webaddress.h"
#include "main/ui/formtexts.h"
#include "main/ui/notelauncher.h"
#include "main/ui/trayicon.h"
#include "statefiles/recentarticles.h"
#include "tests/e2e/mainwindowrun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTemporaryDir>

#include <optional>

namespace {

constexpr int waitBound = 10000;

struct RunningProgram {
    qint64 pid = 0;
    QStringList arguments; // the program first, as on its command line
};

QStringList commandLineOf(const QString &pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList arguments;
    for (const QByteArray &piece : bytes.split('\0'))
        arguments << QString::fromUtf8(piece);
    return arguments;
}

// A process on this machine whose fifth argument is the given id.
std::optional<RunningProgram> programWithId(const QString &id)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QStringList arguments = commandLineOf(entry);
        if (arguments.size() == 6 && arguments.at(4) == id)
            return RunningProgram { pid, arguments };
    }
    return std::nullopt;
}

// Gone, or ended and only waiting to be reaped by whoever adopted it.
bool hasEnded(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray stat = file.readAll();
    const qsizetype afterName = stat.lastIndexOf(')');
    return afterName < 0 || stat.mid(afterName + 2, 1) == "Z";
}

// The tray menu's list of recent articles, brought up to date as when the
// user opens it.
QMenu *recentArticlesMenu(TForm1 &form)
{
    QMenu *menu = form.rztrycn1->contextMenu();
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->menu() && action->text() == FormText::trayRecentArticles)
            return action->menu();
    }
    return nullptr;
}

QStringList itemsOf(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class TestNotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyANewLinkStartsANote_data();
    void onlyANewLinkStartsANote();
    void theRealNoteProgramStartsWithTheArticleAndClosesItself();
    void announcedArticleIsListedAfterARestartWithoutPassword_data();
    void announcedArticleIsListedAfterARestartWithoutPassword();
    void noteThatCannotStartIsListedAsNotShown();
};

void TestNotes::onlyANewLinkStartsANote_data()
{
    QTest::addColumn<QStringList>("linksSeen");
    QTest::addColumn<QStringList>("announcedLinks");
    QTest::addColumn<QStringList>("cycleLines"); // between the feed line and the pause, per cycle

    QTest::newRow("same link twice") << QStringList { "http://blog.example/1", "http://blog.example/1" }
                                     << QStringList { "http://blog.example/1" }
                                     << QStringList { "开始提示！", "访问过。跳过！" };
    QTest::newRow("changed link") << QStringList { "http://blog.example/1", "http://blog.example/2" }
                                  << QStringList { "http://blog.example/1", "http://blog.example/2" }
                                  << QStringList { "开始提示！", "开始提示！" };
}

void TestNotes::onlyANewLinkStartsANote()
{
    QFETCH(QStringList, linksSeen);
    QFETCH(QStringList, announcedLinks);
    QFETCH(QStringList, cycleLines);

    MainWindowRun run;
    ServiceScript script;
    const Reply blog
        = Reply::ok(blogAnswer(QStringLiteral("博客"), QStringLiteral("7"), run.server.url("/feed/7")));
    script.blogReplies = { blog, blog };
    script.feeds
        = { { "/feed/7", { feedReply("第一篇", linksSeen.at(0)), feedReply("第二篇", linksSeen.at(1)) } } };
    run.serve(script);
    run.openWindow();

    run.clickStartStop();
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), QStringLiteral("退出工作线程！"), waitBound);

    QStringList expectedLog { "请稍后，正在验证用户信息...", "欢迎使用！", "进入工作线程！" };
    for (const QString &line : cycleLines)
        expectedLog << "博客：博客"
                    << "提取最新文章！" << line << "开始暂停！";
    expectedLog << noMoreBlogs << "退出工作线程！";
    QCOMPARE(run.log(), expectedLog);

    QStringList noteLinks;
    for (const QStringList &note : run.notes.notes())
        noteLinks << note.at(2);
    QCOMPARE(noteLinks, announcedLinks);
    QCOMPARE(run.dir.readFile("url/7.txt"), announcedLinks.last().toUtf8());
}

// The one run with the real note program: it must be found running with the
// article's values, in this working directory, and close itself by its
// countdown (config.xml: auto_close -1, close_interval 1).
void TestNotes::theRealNoteProgramStartsWithTheArticleAndClosesItself()
{
    const QString binFolder = qEnvironmentVariable("CORVANE_BIN_DIR");
    const QString plimsor = QDir(binFolder).filePath(QStringLiteral("plimsor"));
    QVERIFY2(QFileInfo::exists(plimsor), qPrintable(plimsor + " is not built"));
    PlimsorLauncher launcher(binFolder);

    MainWindowRun run;
    // An id no other process on the machine carries.
    const QString id = QStringLiteral("%1%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentMSecsSinceEpoch());
    ServiceScript script;
    script.blogReplies = { Reply::ok(blogAnswer(QStringLiteral("真的博客"), id, run.server.url("/feed"))) };
    script.feeds = { { "/feed", { feedReply("真的文章", "http://blog.example/real") } } };
    run.serve(script);
    run.openWindow(&launcher);

    run.clickStartStop();
    std::optional<RunningProgram> note;
    QTRY_VERIFY_WITH_TIMEOUT((note = programWithId(id)).has_value(), waitBound);

    QCOMPARE(QFileInfo(note->arguments.at(0)).canonicalFilePath(), QFileInfo(plimsor).canonicalFilePath());
    QCOMPARE(note->arguments.mid(1),
        QStringList({ "真的博客", "真的文章", "http://blog.example/real", id, "abc" }));
    const QString noteFolder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(note->pid)).symLinkTarget();
    if (!noteFolder.isEmpty()) // empty only when it has already ended
        QCOMPARE(QFileInfo(noteFolder).canonicalFilePath(), QFileInfo(run.dir.path()).canonicalFilePath());

    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(note->pid), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), QStringLiteral("退出工作线程！"), waitBound);
    QCOMPARE(
        run.log().mid(3, 4), QStringList({ "博客：真的博客", "提取最新文章！", "开始提示！", "开始暂停！" }));
}

void TestNotes::announcedArticleIsListedAfterARestartWithoutPassword_data()
{
    QTest::addColumn<QByteArray>("listBefore"); // empty: no file

    QTest::newRow("no list yet") << QByteArray();
    QTest::newRow("a broken list, passed over and written anew") << QByteArray("{\"format\": [1, 2");
}

// The real note program says it was shown; the article, listed in the tray
// menu of a window opened afterwards, opens the link, which, like the file,
// holds neither the feed address's password nor the link's own.
void TestNotes::announcedArticleIsListedAfterARestartWithoutPassword()
{
    QFETCH(QByteArray, listBefore);

    const QString binFolder = qEnvironmentVariable("CORVANE_BIN_DIR");
    const QString plimsor = QDir(binFolder).filePath(QStringLiteral("plimsor"));
    QVERIFY2(QFileInfo::exists(plimsor), qPrintable(plimsor + " is not built"));
    PlimsorLauncher launcher(binFolder);

    MainWindowRun run;
    if (!listBefore.isEmpty())
        run.dir.writeFile(recentArticlesFileName, listBefore);
    const QString id = QStringLiteral("%1%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QDateTime::currentMSecsSinceEpoch());
    QString feedAddress = run.server.url("/feed");
    feedAddress.insert(feedAddress.indexOf(QLatin1String("//")) + 2, QLatin1String("reader:feedsecret@"));
    ServiceScript script;
    script.blogReplies = { Reply::ok(blogAnswer(QStringLiteral("私密博客"), id, feedAddress)) };
    script.feeds = { { "/feed", { feedReply("私密文章", "http://me:linksecret@blog.example/private") } } };
    run.serve(script);
    run.openWindow(&launcher);
    QMenu *menu = recentArticlesMenu(*run.form);
    QVERIFY(menu);
    QCOMPARE(itemsOf(menu), QStringList { FormText::trayNoRecentArticles });

    run.clickStartStop();
    std::optional<RunningProgram> note;
    QTRY_VERIFY_WITH_TIMEOUT((note = programWithId(id)).has_value(), waitBound);
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(note->pid), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(run.lastLine(), QStringLiteral("退出工作线程！"), waitBound);
    const QByteArray file = run.dir.readFile(recentArticlesFileName);
    QVERIFY2(!file.contains("secret"), file.constData());

    run.closeWindow();
    run.openWindow(&launcher);
    menu = recentArticlesMenu(*run.form);
    QVERIFY(menu);
    const QList<QAction *> items = menu->actions();
    QCOMPARE(items.size(), 1);
    QVERIFY2(
        items.first()->text().endsWith(QStringLiteral(" 私密博客：私密文章") + FormText::recentNoteShown),
        qPrintable(items.first()->text()));
    QList<QUrl> opened;
    setWebOpenerForTesting([&opened](const QUrl &address) {
        opened << address;
        return true;
    });
    items.first()->trigger();
    setWebOpenerForTesting({});
    QCOMPARE(opened, QList<QUrl> { QUrl(QStringLiteral("http://blog.example/private")) });
}

// No note program where the launcher looks: the article is listed all the
// same, as not shown, and the account stays out of the list.
void TestNotes::noteThatCannotStartIsListedAsNotShown()
{
    TempWorkDir dir;
    QTemporaryDir emptyFolder;
    QVERIFY(emptyFolder.isValid());
    PlimsorLauncher launcher(emptyFolder.path());
    QVERIFY(!launcher.startNote({ "博客", "文章", "http://blog.example/1", "7", "the-account" }));

    const QList<RecentArticle> listed = RecentArticles().articles();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().title, QStringLiteral("文章"));
    QCOMPARE(listed.first().outcome, NoteOutcome::NotStarted);
    QVERIFY(!dir.readFile(recentArticlesFileName).contains("the-account"));
}

QTEST_MAIN(TestNotes)
#include "tst_notes.moc"
