#include "statefiles/statefiles.h"
#include "tests/statefiles/statefixtures.h"

#include <QTest>

namespace {

const QString tooLong = QStringLiteral("The specified path is too long");
const QString notSupported = QStringLiteral("The path format is not supported");
const QString invalidCharacters = QStringLiteral("Invalid characters in path");
const QString pathNotFound = QStringLiteral("The specified path was not found");
const QString fileNotFound = QStringLiteral("The specified file was not found");

// A working folder as the programs expect it: both folders and an account file.
void makeWorkingFolder(const TempWorkDir &dir)
{
    dir.makeFolder(QStringLiteral("url"));
    dir.makeFolder(QStringLiteral("exclude"));
    dir.writeFile(QStringLiteral("user.txt"), "abc");
}

QStringList everyEntry(const TempWorkDir &dir)
{
    return folderEntries(dir.path()) + folderEntries(dir.filePath(QStringLiteral("url")));
}

// Runs one state-file call and gives the message it failed with, or an empty
// text when it succeeded.
template <typename Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const StateFileError &error) {
        return error.message();
    }
    return {};
}

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

} // namespace

class TestStatePathRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The checks run in a fixed order and the first that fails names the
    // message. An empty message means the call succeeds; for a read that
    // happens only where the file exists.
    void validation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("readMessage");
        QTest::addColumn<QString>("writeMessage");

        const QString longName247 = "url\\" + repeated('a', 239) + ".txt";
        const QString longName248 = "url\\" + repeated('a', 240) + ".txt";
        QTest::newRow("247 characters pass") << longName247 << fileNotFound << QString();
        QTest::newRow("248 characters are too long") << longName248 << tooLong << tooLong;
        QTest::newRow("extended-length prefix lifts the limit")
            << "\\\\?\\" + longName248 << fileNotFound << QString();
        QTest::newRow("length tested before blanks") << repeated(' ', 300) << tooLong << tooLong;
        QTest::newRow("length tested before colon") << repeated('a', 250) + ':' << tooLong << tooLong;

        QTest::newRow("drive letter colon") << "C:x" << fileNotFound << QString();
        QTest::newRow("lower-case drive letter colon") << "a:b" << fileNotFound << QString();
        QTest::newRow("drive letter after the prefix") << "\\\\?\\C:x" << fileNotFound << QString();
        QTest::newRow("colon after two letters") << "ab:c" << notSupported << notSupported;
        QTest::newRow("colon after the prefix and two letters")
            << "\\\\?\\ab:c" << notSupported << notSupported;
        QTest::newRow("colon in a file name") << "url\\a:b.txt" << notSupported << notSupported;
        QTest::newRow("colon first") << ":x" << notSupported << notSupported;
        QTest::newRow("colon after a digit") << "1:x" << notSupported << notSupported;
        QTest::newRow("second colon") << "C:x:" << notSupported << notSupported;
        QTest::newRow("colon tested before blanks") << " :" << notSupported << notSupported;
        QTest::newRow("colon tested before forbidden characters") << "a|b:c" << notSupported << notSupported;

        QTest::newRow("empty") << "" << invalidCharacters << invalidCharacters;
        QTest::newRow("blanks only") << " \t\r\n" << invalidCharacters << invalidCharacters;
        QTest::newRow("null character only") << QString(QChar(0)) << invalidCharacters << invalidCharacters;
        QTest::newRow("control character") << "url\\a\x01.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("tab inside") << "url\\a\tb.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("unit separator") << "url\\a\x1f.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("double quote") << "url\\a\"b.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("less than") << "url\\a<b.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("greater than") << "url\\a>b.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("vertical bar") << "url\\a|b.txt" << invalidCharacters << invalidCharacters;
        QTest::newRow("ideographic space is no blank")
            << QStringLiteral(u"\u3000") << fileNotFound << QString();

        QTest::newRow("missing folder") << "nofolder\\x.txt" << pathNotFound << pathNotFound;
        QTest::newRow("folder part is a file") << "user.txt\\x.txt" << pathNotFound << pathNotFound;
        QTest::newRow("missing file") << "missing.txt" << fileNotFound << QString();
        QTest::newRow("folder where the file should be")
            << "url" << fileNotFound << "Cannot create file \"{dir}/url\". Is a directory";
        QTest::newRow("existing file") << "user.txt" << QString() << QString();
        QTest::newRow("backslash separates folders") << "url\\..\\user.txt" << QString() << QString();
        QTest::newRow("dot-dot resolved by the text alone")
            << "nofolder\\..\\user.txt" << QString() << QString();
    }

    void validation()
    {
        QFETCH(QString, path);
        QFETCH(QString, readMessage);
        QFETCH(QString, writeMessage);
        const TempWorkDir dir;
        makeWorkingFolder(dir);
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        writeMessage.replace(QStringLiteral("{dir}"), folder);

        QCOMPARE(failureOf([&] { ReadStateText(path); }), readMessage);

        const QStringList entriesBefore = everyEntry(dir);
        QCOMPARE(failureOf([&] { WriteStateText(path, QStringLiteral("written")); }), writeMessage);
        if (writeMessage.isEmpty()) {
            QCOMPARE(ReadStateText(path), QStringLiteral("written"));
        } else {
            // Every test runs before anything is created.
            QCOMPARE(everyEntry(dir), entriesBefore);
            QCOMPARE(dir.readFile(QStringLiteral("user.txt")), QByteArray("abc"));
        }
    }

    void stateFileExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");

        QTest::newRow("existing link file") << "url\\57.txt" << true;
        QTest::newRow("existing file at the top") << "user.txt" << true;
        QTest::newRow("folder named like a block marker") << "exclude\\57.txt" << false;
        QTest::newRow("missing file") << "url\\58.txt" << false;
        QTest::newRow("missing folder") << "nofolder\\57.txt" << false;
        QTest::newRow("folder part is a file") << "url\\57.txt\\x" << false;
        QTest::newRow("forbidden character") << "url\\5|7.txt" << false;
        QTest::newRow("colon") << "url\\5:7.txt" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("existing file of 247 characters") << repeated('a', 247) << true;
        QTest::newRow("existing file of 248 characters") << repeated('b', 248) << false;
    }

    void stateFileExists()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        const TempWorkDir dir;
        makeWorkingFolder(dir);
        dir.writeFile(QStringLiteral("url/57.txt"), "http://a.example/1");
        dir.makeFolder(QStringLiteral("exclude/57.txt"));
        dir.writeFile(repeated('a', 247), "x");
        dir.writeFile(repeated('b', 248), "x");

        QCOMPARE(StateFileExists(path), expected);
    }

    void stateFilePaths_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("linkPath");
        QTest::addColumn<QString>("markerPath");

        QTest::newRow("plain id") << "57"
                                  << "url\\57.txt"
                                  << "exclude\\57.txt";
        QTest::newRow("empty id") << ""
                                  << "url\\.txt"
                                  << "exclude\\.txt";
        QTest::newRow("dot-dot is a plain file name") << ".."
                                                      << "url\\...txt"
                                                      << "exclude\\...txt";
        QTest::newRow("backslash refused") << "..\\user" << QString() << QString();
        QTest::newRow("slash refused") << "../user" << QString() << QString();
        QTest::newRow("separator at the end refused") << "57\\" << QString() << QString();
    }

    void stateFilePaths()
    {
        QFETCH(QString, id);
        QFETCH(QString, linkPath);
        QFETCH(QString, markerPath);

        if (linkPath.isEmpty()) {
            QCOMPARE(failureOf([&] { linkFilePath(id); }), invalidCharacters);
            QCOMPARE(failureOf([&] { blockMarkerPath(id); }), invalidCharacters);
        } else {
            QCOMPARE(linkFilePath(id), linkPath);
            QCOMPARE(blockMarkerPath(id), markerPath);
        }
    }
};

QTEST_GUILESS_MAIN(TestStatePathRules)
#include "tst_statepathrules.moc"
