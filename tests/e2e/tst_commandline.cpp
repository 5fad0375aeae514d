// Both programs' command lines, run as a terminal runs them: the real
// binaries, with no display at all, so that anything answered only after Qt
// looked for one fails. plimsor answers --help and --version only as its one
// argument; among a note's values they are a title like any other.

#include "tests/support/tempworkdir.h"

#include <QProcess>
#include <QTest>

namespace {

struct Run {
    int exitStatus = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

Run runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + QLatin1Char('/') + program, arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitStatus = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    return environment;
}

QByteArray version()
{
    return qgetenv("CORVANE_VERSION");
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answeredWithoutDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitStatus");
        // The start of standard output, and a text standard error must hold;
        // an empty one means that stream stays empty.
        QTest::addColumn<QByteArray>("outputStart");
        QTest::addColumn<QList<QByteArray>>("errorHolds");

        const QByteArray corvaneUsage = "Usage: corvane [--per-user-folder] [--start]\n";
        QTest::newRow("corvane --help: usage and options on standard output")
            << "corvane" << QStringList { "--help" } << 0 << corvaneUsage << QList<QByteArray>();
        QTest::newRow("corvane -h: the same")
            << "corvane" << QStringList { "-h" } << 0 << corvaneUsage << QList<QByteArray>();
        QTest::newRow("corvane --help after a valid option")
            << "corvane" << QStringList { "--per-user-folder", "--help" } << 0 << corvaneUsage
            << QList<QByteArray>();
        QTest::newRow("corvane --version")
            << "corvane" << QStringList { "--version" } << 0 << "corvane " + version() + "\n"
            << QList<QByteArray>();
        QTest::newRow("unknown option: error and usage on standard error, status 2")
            << "corvane" << QStringList { "--per-user-foldr" } << 2 << QByteArray()
            << QList<QByteArray> { "corvane: unknown option '--per-user-foldr'\n", corvaneUsage };
        QTest::newRow("unknown option is not passed over for a later --help")
            << "corvane" << QStringList { "-x", "--help" } << 2 << QByteArray()
            << QList<QByteArray> { "'-x'", corvaneUsage };
        QTest::newRow("Qt's own options are unknown too")
            << "corvane" << QStringList { "-platform", "offscreen" } << 2 << QByteArray()
            << QList<QByteArray> { "'-platform'" };
        QTest::newRow("corvane takes no other argument")
            << "corvane" << QStringList { "config.xml" } << 2 << QByteArray()
            << QList<QByteArray> { "unexpected argument 'config.xml'", corvaneUsage };
        QTest::newRow("nor one after the end of the options")
            << "corvane" << QStringList { "--", "--start" } << 2 << QByteArray()
            << QList<QByteArray> { "unexpected argument '--start'" };

        QTest::newRow("plimsor --help alone")
            << "plimsor" << QStringList { "--help" } << 0
            << QByteArray("Usage: plimsor NAME TITLE LINK ID ACCOUNT\n") << QList<QByteArray>();
        QTest::newRow("plimsor --version alone")
            << "plimsor" << QStringList { "--version" } << 0 << "plimsor " + version() + "\n"
            << QList<QByteArray>();
    }

    void answeredWithoutDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, outputStart);
        QFETCH(QList<QByteArray>, errorHolds);

        const Run run = runProgram(program, arguments, withoutDisplay());

        QVERIFY2(run.exitStatus == exitStatus, run.standardError.constData());
        if (outputStart.isEmpty())
            QCOMPARE(run.standardOutput, QByteArray());
        else
            QVERIFY2(run.standardOutput.startsWith(outputStart), run.standardOutput.constData());
        if (errorHolds.isEmpty())
            QCOMPARE(run.standardError, QByteArray());
        for (const QByteArray &part : errorHolds)
            QVERIFY2(run.standardError.contains(part), run.standardError.constData());
    }

    void helpDocumentsEveryOption()
    {
        const QByteArray help = runProgram("corvane", { "--help" }, withoutDisplay()).standardOutput;
        for (const char *option : { "--per-user-folder", "--start", "--help", "--version" })
            QVERIFY2(help.contains(option), option);
    }

    // Among a note's values --help is a title: the note opens (and, asked to,
    // ends once shown) and nothing is printed.
    void noteValuesAreNeverOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("--help as the title")
            << QStringList { "博客", "--help", "http://blog.example/1", "7", "abc" };
        QTest::newRow("--version as the blog's name") << QStringList { "--version", "t", "l", "7", "abc" };
        QTest::newRow("--help with one more value") << QStringList { "--help", "x" };
    }

    void noteValuesAreNeverOptions()
    {
        QFETCH(QStringList, arguments);

        TempWorkDir dir;
        dir.writeFile("config.xml",
            R"(<?xml version="1.0" encoding="utf-8"?><config auto_close="0" close_interval="5" auto_visit="0"/>)");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("CORVANE_EXIT_WHEN_SHOWN", "1");

        const Run run = runProgram("plimsor", arguments, environment);

        QVERIFY2(run.exitStatus == 0, run.standardError.constData());
        QCOMPARE(run.standardOutput, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
