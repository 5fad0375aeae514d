#include "statefiles/statefiles.h"
#include "tests/statefiles/statefixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace {

const QString accountFile = QStringLiteral("user.txt");
const QString linkFile = QStringLiteral("url\\1.txt");

QString u(const char16_t *text)
{
    return QStringView(text).toString();
}

} // namespace

class TestStateReading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A mark decides the encoding, for every kind of file and in any locale.
    void markedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF"
                                                  "abc")
                                    << "abc";
        QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE"
                                                      "a\0b\0c\0",
            8) << "abc";
        QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF"
                                                      "\0a\0b\0c",
            8) << "abc";
        QTest::newRow("unmarked ASCII") << QByteArray("abc") << "abc";
        QTest::newRow("UTF-8 mark, Chinese")
            << QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87") << u(u"中文");
        QTest::newRow("UTF-16 LE mark, Chinese") << QByteArray("\xFF\xFE\x2D\x4E\x87\x65") << u(u"中文");
        QTest::newRow("UTF-16 BE mark, Chinese") << QByteArray("\xFE\xFF\x4E\x2D\x65\x87") << u(u"中文");
        QTest::newRow("UTF-16 LE surrogate pair")
            << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6) << u(u"\U0001F600");
        QTest::newRow("read never trims") << QByteArray("\xEF\xBB\xBF abc\r\n") << " abc\r\n";
        QTest::newRow("second mark is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                           "a")
                                             << u(u"\uFEFFa");
        QTest::newRow("null character kept") << QByteArray("\xEF\xBB\xBF"
                                                           "a\0b",
            6) << QString("a") + QChar(0) + "b";

        QTest::newRow("empty file") << QByteArray() << "";
        QTest::newRow("UTF-8 mark only") << QByteArray("\xEF\xBB\xBF") << "";
        QTest::newRow("UTF-16 LE mark only") << QByteArray("\xFF\xFE") << "";
        QTest::newRow("UTF-16 BE mark only") << QByteArray("\xFE\xFF") << "";

        QTest::newRow("UTF-8: byte that never occurs") << QByteArray("\xEF\xBB\xBF"
                                                                     "abc\xFF")
                                                       << "";
        QTest::newRow("UTF-8: overlong form") << QByteArray("\xEF\xBB\xBF"
                                                            "a\xC0\xAF")
                                              << "";
        QTest::newRow("UTF-8: encoded surrogate") << QByteArray("\xEF\xBB\xBF"
                                                                "a\xED\xA0\x80")
                                                  << "";
        QTest::newRow("UTF-8: beyond U+10FFFF") << QByteArray("\xEF\xBB\xBF"
                                                              "a\xF4\x90\x80\x80")
                                                << "";
        QTest::newRow("UTF-8: cut short at the end") << QByteArray("\xEF\xBB\xBF"
                                                                   "abc\xC3")
                                                     << "";
        QTest::newRow("UTF-8: stray continuation byte first") << QByteArray("\xEF\xBB\xBF\x80"
                                                                            "abc")
                                                              << "";
        // UTF-16 is not held to that rule: as the platform's converter does,
        // each unit that makes no character becomes U+FFFD, the rest stays.
        QTest::newRow("UTF-16 LE: lone high surrogate") << QByteArray("\xFF\xFE"
                                                                      "a\0\x3D\xD8",
            6) << u(u"a\uFFFD");
        QTest::newRow("UTF-16 LE: lone low surrogate") << QByteArray("\xFF\xFE\x00\xDE"
                                                                     "a\0",
            6) << u(u"\uFFFDa");
        QTest::newRow("UTF-16 LE: high surrogate before a letter") << QByteArray("\xFF\xFE\x3D\xD8"
                                                                                 "b\0",
            6) << u(u"\uFFFDb");
        QTest::newRow("UTF-16 LE: odd byte at the end") << QByteArray("\xFF\xFE"
                                                                      "a\0b",
            5) << u(u"a\uFFFD");
        QTest::newRow("UTF-16 BE: odd byte after a pair")
            << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00\x41", 7) << u(u"\U0001F600\uFFFD");
        QTest::newRow("UTF-16 BE: surrogates in wrong order")
            << QByteArray("\xFE\xFF\xDE\x00\xD8\x3D", 6) << u(u"\uFFFD\uFFFD");
    }

    void markedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("url"));
        dir.writeFile(QStringLiteral("user.txt"), bytes);
        dir.writeFile(QStringLiteral("url/1.txt"), bytes);

        QCOMPARE(ReadStateText(accountFile), expected);
        QCOMPARE(ReadStateText(linkFile), expected);
    }

    // Without a mark, files are read in the code page that the environment
    // names (LC_ALL, else LC_CTYPE, else LANG), except the link files, which
    // only the program writes, in UTF-8. The C locale of this process is left
    // as Qt set it (UTF-8 from Qt 6.5 on), so the rows also show that it does
    // not count.
    void unmarkedFiles_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        const QStringList gbk { "LANG=zh_CN.GBK" };
        const QStringList utf8 { "LANG=C.UTF-8" };
        QTest::newRow("GBK locale: GBK account file")
            << gbk << accountFile << QByteArray("\xD6\xD0\xCE\xC4") << u(u"中文");
        QTest::newRow("GBK locale: UTF-8 bytes read as GBK")
            << gbk << accountFile << QByteArray("\xC3\xA9") << u(u"茅");
        QTest::newRow("GBK locale: link file read as UTF-8")
            << gbk << linkFile << QByteArray("\xC3\xA9") << u(u"é");
        QTest::newRow("GBK locale: byte outside GBK replaced") << gbk << accountFile
                                                               << QByteArray("a\xFF"
                                                                             "b")
                                                               << u(u"a\uFFFDb");
        QTest::newRow("GBK locale: cut inside a character")
            << gbk << accountFile << QByteArray("a\xD6") << u(u"a\uFFFD");
        QTest::newRow("UTF-8 locale: UTF-8 account file")
            << utf8 << accountFile << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << u(u"中文");
        QTest::newRow("UTF-8 locale: bad byte replaced, rest kept") << utf8 << accountFile
                                                                    << QByteArray("a\xFF"
                                                                                  "b")
                                                                    << u(u"a\uFFFDb");
        QTest::newRow("UTF-8 locale: bad link file reads empty") << utf8 << linkFile
                                                                 << QByteArray("a\xFF"
                                                                               "b")
                                                                 << "";
        QTest::newRow("C locale: UTF-8 account file") << QStringList { "LANG=C" } << accountFile
                                                      << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << u(u"中文");
        QTest::newRow("nothing set: UTF-8")
            << QStringList() << accountFile << QByteArray("\xE4\xB8\xAD\xE6\x96\x87") << u(u"中文");

        const QByteArray gbkText("\xD6\xD0\xCE\xC4");
        QTest::newRow("LC_CTYPE before LANG")
            << QStringList { "LANG=C.UTF-8", "LC_CTYPE=zh_CN.GBK" } << accountFile << gbkText << u(u"中文");
        QTest::newRow("LC_ALL before LC_CTYPE")
            << QStringList { "LC_CTYPE=C.UTF-8", "LC_ALL=zh_CN.GBK" } << accountFile << gbkText << u(u"中文");
        QTest::newRow("empty LC_ALL counts as unset")
            << QStringList { "LC_ALL=", "LANG=zh_CN.GBK" } << accountFile << gbkText << u(u"中文");
        QTest::newRow("LC_MESSAGES does not count")
            << QStringList { "LC_MESSAGES=zh_CN.GBK", "LANG=C.UTF-8" } << accountFile << gbkText
            << u(u"\uFFFD\uFFFD\uFFFD\uFFFD");
        // The locale is not installed, but its name says what the files are in.
        QTest::newRow("uninstalled locale: the character set of its name")
            << QStringList { "LANG=xx_XX.GBK" } << accountFile << gbkText << u(u"中文");
        QTest::newRow("uninstalled locale without a character set: UTF-8")
            << QStringList { "LANG=xx_XX" } << accountFile << QByteArray("\xE4\xB8\xAD\xE6\x96\x87")
            << u(u"中文");
    }

    void unmarkedFiles()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const LocaleEnvironmentScope scope(environment);
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("url"));
        dir.writeFile(QStringLiteral("user.txt"), bytes);
        dir.writeFile(QStringLiteral("url/1.txt"), bytes);

        QCOMPARE(ReadStateText(path), expected);
    }

    // A program of its own, started under a GBK environment: Qt's start-up
    // (which from Qt 6.5 on switches LC_CTYPE to UTF-8) must not change the
    // code page its files are read in.
    void codePageOfAProgramStartedUnderGbk_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        QTest::newRow("LANG=zh_CN.GBK: GBK account file")
            << QStringList { "LANG=zh_CN.GBK" } << QByteArray("\xD6\xD0\xCE\xC4") << u(u"中文");
        QTest::newRow("LANG=zh_CN.GBK: UTF-8 bytes read as GBK")
            << QStringList { "LANG=zh_CN.GBK" } << QByteArray("\xC3\xA9") << u(u"茅");
        QTest::newRow("LC_ALL=C.UTF-8 over LANG=zh_CN.GBK")
            << QStringList { "LANG=zh_CN.GBK", "LC_ALL=C.UTF-8" } << QByteArray("\xC3\xA9") << u(u"é");
    }

    void codePageOfAProgramStartedUnderGbk()
    {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QString probe = qEnvironmentVariable("CORVANE_READ_PROBE");
        if (probe.isEmpty())
            probe = QCoreApplication::applicationDirPath() + QStringLiteral("/statefiles_readprobe");
        QVERIFY2(QFileInfo(probe).isExecutable(), qPrintable(probe + " is not built"));
        const TempWorkDir dir;
        dir.writeFile(QStringLiteral("user.txt"), bytes);

        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : childEnvironment.keys()) {
            if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
                childEnvironment.remove(name);
        }
        for (const QString &assignment : environment)
            childEnvironment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.setWorkingDirectory(dir.path());
        child.start(probe, { accountFile });
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), expected);
    }

    // Under a code page that is not UTF-8, a link outside ASCII must still
    // read back as written, or every visit would count as new.
    void linkFileRoundTrip()
    {
        const LocaleEnvironmentScope scope({ "LANG=zh_CN.GBK" });
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("url"));
        const QString link = u(u"http://例子.测试/文章?题=é&x=\U0001F600");

        WriteStateText(linkFilePath(QStringLiteral("57")), link);
        QCOMPARE(ReadStateText(linkFilePath(QStringLiteral("57"))), link);
    }

    void unreadableFile()
    {
        const TempWorkDir dir;
        dir.writeFile(QStringLiteral("user.txt"), "abc");
        QFile::setPermissions(dir.filePath(QStringLiteral("user.txt")), QFileDevice::Permissions());
        const WithoutRootRights unprivileged(dir.path());
        if (!unprivileged.isActive())
            QSKIP("cannot drop root's rights");

        QVERIFY(StateFileExists(accountFile));
        try {
            ReadStateText(accountFile);
            QFAIL("a file without read permission was read");
        } catch (const StateFileError &error) {
            QCOMPARE(error.message(),
                "Cannot open file \"" + fullPathIn(dir, QStringLiteral("user.txt"))
                    + "\". Permission denied");
        }
    }
};

QTEST_GUILESS_MAIN(TestStateReading)
#include "tst_statereading.moc"
