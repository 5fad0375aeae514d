// The Debian package as scripts/package.sh makes it, checked as Debian checks
// packages: lintian finds no error and no warning, the release binaries carry
// the hardening of Debian's own builds (which lintian reports only in part,
// and only as notes), and the package holds its manual pages, copyright file
// and changelog.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitStatus = -1;
    QByteArray output;
};

// Runs a program to its end, standard error merged into the output; the exit
// status is -1 when it could not run or did not end in time.
Run run(const QString &program, const QStringList &arguments, int timeoutMs,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitStatus = process.exitCode();
    return result;
}

QString sourceDir()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR");
}

// The lines of lintian's report that fail the package: errors and warnings.
QStringList complaints(const QByteArray &report)
{
    QStringList found;
    for (const QByteArray &line : report.split('\n'))
        if (line.startsWith("E: ") || line.startsWith("W: "))
            found << QString::fromUtf8(line);
    return found;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QString m_package;
    QTemporaryDir m_unpacked;

    QString unpacked(const QString &relative) const { return m_unpacked.filePath(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_unpacked.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only when this tree was not configured with the package's settings
        // does package.sh build a release tree; the compiler cache then has most of it.
        if (!environment.contains("CMAKE_CXX_COMPILER_LAUNCHER")
            && !QStandardPaths::findExecutable("ccache").isEmpty())
            environment.insert("CMAKE_CXX_COMPILER_LAUNCHER", "ccache");
        const Run packaging
            = run("bash", { sourceDir() + "/scripts/package.sh", qEnvironmentVariable("CORVANE_BUILD_DIR") },
                40 * 60 * 1000, environment);
        QVERIFY2(packaging.exitStatus == 0, packaging.output.right(4000).constData());

        // package.sh ends with the package's path.
        m_package = QString::fromUtf8(packaging.output.trimmed().split('\n').last());
        const QByteArray architecture = run("dpkg", { "--print-architecture" }, 10000).output.trimmed();
        const QString expectedName
            = QStringLiteral("corvane_%1_%2.deb")
                  .arg(qEnvironmentVariable("CORVANE_VERSION"), QString::fromLatin1(architecture));
        QCOMPARE(QFileInfo(m_package).fileName(), expectedName);
        QVERIFY2(QFileInfo(m_package).isFile(), qPrintable(m_package));
        const Run extract = run("dpkg-deb", { "-x", m_package, m_unpacked.path() }, 60000);
        QVERIFY2(extract.exitStatus == 0, extract.output.constData());
    }

    void lintianHasNoErrorOrWarning()
    {
        QVERIFY2(!QStandardPaths::findExecutable("lintian").isEmpty(),
            "lintian is missing (scripts/install-deps.sh)");
        // Notes (I:) too, for the record in the test's output.
        const Run lintian = run("lintian", { "--display-info", m_package }, 10 * 60 * 1000);
        qInfo().noquote() << "lintian:\n" + QString::fromUtf8(lintian.output);

        const QStringList found = complaints(lintian.output);
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));
        // lintian ends with 1 on a complaint, 2 when it could not check at all.
        QVERIFY2(lintian.exitStatus == 0, lintian.output.constData());
    }

    void holdsTheDocumentation_data()
    {
        QTest::addColumn<QString>("path");

        QTest::newRow("corvane(1)") << "usr/share/man/man1/corvane.1.gz";
        QTest::newRow("plimsor(1)") << "usr/share/man/man1/plimsor.1.gz";
        QTest::newRow("machine-readable copyright") << "usr/share/doc/corvane/copyright";
        QTest::newRow("changelog") << "usr/share/doc/corvane/changelog.gz";
    }

    void holdsTheDocumentation()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(unpacked(path)).isFile(), qPrintable(path));
    }

    // Read from the binaries themselves: lintian checks only some of these,
    // and only as notes. Fortified calls show only where the compiler knew a
    // buffer's size; corvane has such calls, plimsor has none to fortify
    // (lintian's "hardening-no-fortify-functions" note on it, and on any
    // binary that calls read() or fprintf() only with sizes known at run
    // time, is its documented false positive).
    void binariesCarryDebiansHardening_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::addColumn<QStringList>("readelfOptions");
        QTest::addColumn<QString>("shows");

        const QStringList binaries { "usr/bin/corvane", "usr/bin/plimsor",
            QStringLiteral("usr/lib/%1/corvane/plimsor_sound.so")
                .arg(qEnvironmentVariable("CORVANE_MULTIARCH")) };
        for (const QString &binary : binaries) {
            const QString name = QFileInfo(binary).fileName();
            QTest::addRow("%s: position-independent", qPrintable(name))
                << binary << QStringList { "--file-header" } << "DYN (";
            QTest::addRow("%s: read-only relocations", qPrintable(name))
                << binary << QStringList { "--program-headers" } << "GNU_RELRO";
            QTest::addRow("%s: bound now", qPrintable(name))
                << binary << QStringList { "--dynamic" } << "BIND_NOW";
        }
        for (const QString &binary : binaries.mid(0, 2))
            QTest::addRow("%s: stack protector", qPrintable(QFileInfo(binary).fileName()))
                << binary << QStringList { "--dyn-syms", "--wide" } << "__stack_chk_fail@";
        QTest::addRow("corvane: fortified functions")
            << binaries.at(0) << QStringList { "--dyn-syms", "--wide" } << "_chk@";
    }

    void binariesCarryDebiansHardening()
    {
        QFETCH(QString, binary);
        QFETCH(QStringList, readelfOptions);
        QFETCH(QString, shows);

        const Run readelf = run("readelf", readelfOptions << unpacked(binary), 30000);
        QCOMPARE(readelf.exitStatus, 0);
        QVERIFY2(readelf.output.contains(shows.toUtf8()), qPrintable(binary + " lacks " + shows));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
