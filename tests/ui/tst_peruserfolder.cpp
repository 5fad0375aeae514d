// corvane started from the menu: the per-user folder it works in, where that
// folder is, what it prepares there and what it never touches.

#include "main/engine/configfile.h"
#include "main/engine/statustexts.h"
#include "main/ui/form1.h"
#include "main/ui/peruserfolder.h"
#include "main/ui/statuslog.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"
#include "tests/ui/boxrecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// Every entry below a folder: "name/" for a folder, "name=bytes" for a file.
QStringList contentsOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(entry.filePath());
        if (entry.isDir()) {
            entries << name + QLatin1Char('/');
        } else {
            QFile file(entry.filePath());
            entries << name + QLatin1Char('=')
                    + QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>");
        }
    }
    entries.sort();
    return entries;
}

// Makes the entries given as contentsOf lists them.
void makeEntries(const TempWorkDir &dir, const QString &below, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            dir.makeFolder(below + entry);
        } else {
            const qsizetype split = entry.indexOf(QLatin1Char('='));
            const QString path = below + entry.left(split);
            if (path.contains(QLatin1Char('/')))
                dir.makeFolder(QFileInfo(path).path());
            dir.writeFile(path, entry.mid(split + 1).toUtf8());
        }
    }
}

QString defaultConfigEntry()
{
    return QStringLiteral("config.xml=") + composeConfigText(ConfigValues {});
}

} // namespace

class TestPerUserFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderFollowsXdgDataHome_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("dataHome");
        QTest::addColumn<QString>("expected"); // "~" stands for HOME

        QTest::newRow("set: below it") << std::optional<QByteArray>("/srv/data") << "/srv/data/corvane";
        QTest::newRow("set with a trailing slash")
            << std::optional<QByteArray>("/srv/data/") << "/srv/data/corvane";
        QTest::newRow("unset: ~/.local/share") << std::optional<QByteArray>() << "~/.local/share/corvane";
        QTest::newRow("empty: as unset") << std::optional<QByteArray>("") << "~/.local/share/corvane";
        QTest::newRow("relative: ignored") << std::optional<QByteArray>("data") << "~/.local/share/corvane";
    }

    void folderFollowsXdgDataHome()
    {
        QFETCH(std::optional<QByteArray>, dataHome);
        QFETCH(QString, expected);

        const ScopedEnv home("HOME", QByteArray("/home/someone"));
        const ScopedEnv data("XDG_DATA_HOME", dataHome);
        QCOMPARE(perUserFolderPath(), expected.replace(QLatin1Char('~'), QStringLiteral("/home/someone")));
    }

    // What is missing is made, what is there is kept exactly; in every case
    // the program then works in the folder and no box is shown.
    void preparesWhatIsMissingAndKeepsTheRest_data()
    {
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<QStringList>("before"); // in the per-user folder
        QTest::addColumn<QStringList>("after");

        const QString config = defaultConfigEntry();
        QTest::newRow("fresh: folder and parents made, everything in it")
            << false << QStringList() << QStringList { config, "exclude/", "position.txt=0", "url/" };
        QTest::newRow("empty folder")
            << true << QStringList() << QStringList { config, "exclude/", "position.txt=0", "url/" };
        QTest::newRow("partly there: the user's files and the cursor kept")
            << true
            << QStringList { "user.txt=abc\n", "url/", "url/7.txt=http://blog.example/1", "position.txt=42" }
            << QStringList { config, "exclude/", "position.txt=42", "url/", "url/7.txt=http://blog.example/1",
                   "user.txt=abc\n" };
        QTest::newRow("config.xml present: kept byte for byte, broken or not")
            << true << QStringList { "config.xml=<config auto_close=\"-1\"\r\n<过滤 broken" }
            << QStringList { "config.xml=<config auto_close=\"-1\"\r\n<过滤 broken", "exclude/",
                   "position.txt=0", "url/" };
        QTest::newRow("names taken by the other kind: left alone")
            << true << QStringList { "url=not a folder", "position.txt/", "config.xml/" }
            << QStringList { "config.xml/", "exclude/", "position.txt/", "url=not a folder" };
    }

    void preparesWhatIsMissingAndKeepsTheRest()
    {
        QFETCH(bool, folderThere);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);

        TempWorkDir root;
        root.makeFolder("launch");
        const ScopedEnv data("XDG_DATA_HOME", root.filePath("data/home").toUtf8());
        if (folderThere) {
            root.makeFolder("data/home/corvane");
            makeEntries(root, "data/home/corvane/", before);
        }
        QDir::setCurrent(root.filePath("launch"));
        BoxRecorder boxes;

        QVERIFY(enterPerUserFolder());

        QCOMPARE(contentsOf(root.filePath("data/home/corvane")), after);
        QCOMPARE(QDir::current().canonicalPath(), QDir(root.filePath("data/home/corvane")).canonicalPath());
        QVERIFY(contentsOf(root.filePath("launch")).isEmpty());
        QCOMPARE(boxes.boxes.size(), 0);
    }

    // The config.xml made for a fresh folder loads back as the window's
    // initial settings, without the error box a missing file would bring.
    void preparedConfigLoadsAsTheInitialSettings()
    {
        TempWorkDir root;
        preparePerUserFolder(root.filePath("corvane"));

        const ConfigLoad load = loadConfig(root.filePath("corvane/config.xml"));
        QVERIFY2(!load.errorMessage, qPrintable(load.errorMessage.value_or(QString())));
        QCOMPARE(load.autoClose, std::optional<bool>(false));
        QCOMPARE(load.autoVisit, std::optional<bool>(false));
        QCOMPARE(load.closeIntervalText, std::optional<QString>("1"));
        QCOMPARE(load.requestIntervalText, std::optional<QString>("1"));
        QCOMPARE(load.languageIndex, std::optional<int>(0));
        QVERIFY(load.filterLines.isEmpty());
    }

    // A folder that cannot be made: the standard error box with the system's
    // reason, the program does not go on, and nothing at all is written (not
    // even the parents made on the way).
    void uncreatableFolderShowsTheErrorBoxAndWritesNothing_data()
    {
        QTest::addColumn<QStringList>("before"); // below the temporary root
        QTest::addColumn<QString>("dataHome"); // below the temporary root
        QTest::addColumn<QString>("blocked"); // the folder named in the message

        const QString tooLong(300, QLatin1Char('n'));
        QTest::newRow("data home below a file") << QStringList { "afile=x", "launch/" } << "afile/data"
                                                << "afile/data";
        QTest::newRow("the folder's name taken by a file")
            << QStringList { "data/corvane=x", "launch/" } << "data"
            << "data/corvane/url";
        QTest::newRow("parents made on the way are removed again")
            << QStringList { "launch/" } << "made/" + tooLong << "made/" + tooLong;
    }

    void uncreatableFolderShowsTheErrorBoxAndWritesNothing()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, dataHome);
        QFETCH(QString, blocked);

        TempWorkDir root;
        makeEntries(root, QString(), before);
        const QStringList untouched = contentsOf(root.path());
        const ScopedEnv data("XDG_DATA_HOME", root.filePath(dataHome).toUtf8());
        QDir::setCurrent(root.filePath("launch"));
        BoxRecorder boxes;

        QVERIFY(!enterPerUserFolder());

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).kind, BoxKind::Error);
        QVERIFY2(boxes.boxes.at(0).text.startsWith(
                     QStringLiteral("Cannot create folder \"%1\". ").arg(root.filePath(blocked))),
            qPrintable(boxes.boxes.at(0).text));
        QCOMPARE(QDir::current().canonicalPath(), QDir(root.filePath("launch")).canonicalPath());
        QCOMPARE(contentsOf(root.path()), untouched);
    }

    // The account is the user's to supply; started from the menu, the window
    // says where it goes, when it opens and again after a Start that did not
    // find it. The Start failure itself is as it always was, and started from
    // a terminal nothing changes.
    void windowSaysWhereTheAccountGoes_data()
    {
        QTest::addColumn<bool>("fromTheMenu");
        QTest::addColumn<QStringList>("logWhenOpened"); // "hint" stands for the hint
        QTest::addColumn<QStringList>("logAfterStart");

        QTest::newRow("from the menu")
            << true << QStringList { "hint" } << QStringList { "hint", StatusText::checkingAccount, "hint" };
        QTest::newRow("from a terminal: as always")
            << false << QStringList() << QStringList { StatusText::checkingAccount };
    }

    void windowSaysWhereTheAccountGoes()
    {
        QFETCH(bool, fromTheMenu);
        QFETCH(QStringList, logWhenOpened);
        QFETCH(QStringList, logAfterStart);

        TempWorkDir dir;
        preparePerUserFolder(dir.path());
        const QString hint = missingAccountHint();
        QVERIFY2(hint.contains(dir.filePath("user.txt")), qPrintable(hint));
        QVERIFY(hint.contains(StatusText::startCaption));
        logWhenOpened.replaceInStrings(QRegularExpression("^hint$"), hint);
        logAfterStart.replaceInStrings(QRegularExpression("^hint$"), hint);
        BoxRecorder boxes;

        TForm1 form;
        if (fromTheMenu)
            form.explainMissingAccount();
        form.show();
        QCOMPARE(form.RzRichEdit2->lines(), logWhenOpened);

        QTest::mouseClick(form.btn1, Qt::LeftButton);
        QCOMPARE(form.RzRichEdit2->lines(), logAfterStart);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.at(0).text.startsWith(QStringLiteral("The specified file was not found")));
    }

    void hintOnlyWhileTheAccountIsMissing()
    {
        TempWorkDir dir;
        QVERIFY(!missingAccountHint().isEmpty());
        dir.writeFile("user.txt", "abc");
        QCOMPARE(missingAccountHint(), QString());
    }
};

QTEST_MAIN(TestPerUserFolder)
#include "tst_peruserfolder.moc"
