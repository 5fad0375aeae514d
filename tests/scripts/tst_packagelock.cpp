// The wait for Debian's package locks in scripts/package-lock.sh, through
// which install-deps.sh runs apt-get: the real apt-get, pointed by APT_CONFIG
// at a package database, lists and archives of the test's own (no sources, an
// empty status file), so that it needs neither root nor the machine's locks.
// A lock is held as dpkg and apt hold them, with fcntl(2) (Python's lockf).
// The wait must be said with the holder, must end when the holder lets go,
// and must give up at its bound; other failures must not be waited on.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitBound = 30000;

QString lockScript()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + "/scripts/package-lock.sh";
}

// Holds an exclusive fcntl lock on a file until released: the holder takes
// it, says so, and keeps it while it reads from the test.
class LockHolder {
public:
    explicit LockHolder(const QString &file)
    {
        m_process.start("python3",
            { "-c",
                "import fcntl, sys\n"
                "f = open(sys.argv[1], 'w')\n"
                "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                "print('held', flush=True)\n"
                "sys.stdin.read()\n",
                file });
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool waitUntilHeld()
    {
        return QTest::qWaitFor(
            [this] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("held");
            },
            waitBound);
    }
    // How apt names the holder of a lock it could not take.
    QString aptSays(const QString &file) const
    {
        return QStringLiteral("Could not get lock %1. It is held by process %2 (python3)")
            .arg(file)
            .arg(m_process.processId());
    }
    bool release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.closeWriteChannel();
        return m_process.waitForFinished(waitBound);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestPackageLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs package_apt_get with the given arguments and bound in the
    // background, against the test's own apt folders, stdout and stderr
    // merged as a terminal shows them.
    void startAptGet(QProcess &aptGet, const QStringList &arguments, int timeoutSeconds) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("APT_CONFIG", path("apt.conf"));
        environment.insert("CORVANE_PACKAGE_LOCK_TIMEOUT", QString::number(timeoutSeconds));
        environment.insert("SUDO", "");
        // apt's messages are compared in English.
        environment.insert("LC_ALL", "C");
        aptGet.setProcessEnvironment(environment);
        aptGet.setProcessChannelMode(QProcess::MergedChannels);
        aptGet.start("bash",
            QStringList {
                "-c", "set -euo pipefail; . \"$1\"; shift; package_apt_get \"$@\"", "apt-get", lockScript() }
                + arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir root(m_dir.path());
        for (const char *folder : { "dpkg", "cache/archives/partial", "lists/partial", "sources.list.d" })
            QVERIFY(root.mkpath(folder));
        QFile status(path("dpkg/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        QFile config(path("apt.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("Dir::State::status \"%1\";\n"
                                    "Dir::Cache \"%2\";\n"
                                    "Dir::State::Lists \"%3\";\n"
                                    "Dir::Etc::sourcelist \"/dev/null\";\n"
                                    "Dir::Etc::sourceparts \"%4\";\n")
                         .arg(path("dpkg/status"), path("cache"), path("lists"), path("sources.list.d"))
                         .toUtf8());
    }

    // apt-get waits for dpkg's locks itself once it is given the bound, and
    // fails at once on the lists' lock, which the script waits for instead.
    // Either way the holder is named while it holds, and apt-get goes on when
    // it lets go.
    void waitsWhileHeldNamingTheHolder_data()
    {
        QTest::addColumn<QString>("lockFile");
        QTest::addColumn<QStringList>("arguments");

        QTest::newRow("the lists' lock, at update") << path("lists/lock") << QStringList { "update" };
        QTest::newRow("dpkg's front-end lock, at install")
            << path("dpkg/lock-frontend") << QStringList { "install", "-y" };
        QTest::newRow("dpkg's own lock, at install") << path("dpkg/lock") << QStringList { "install", "-y" };
    }

    void waitsWhileHeldNamingTheHolder()
    {
        QFETCH(QString, lockFile);
        QFETCH(QStringList, arguments);

        LockHolder holder(lockFile);
        QVERIFY(holder.waitUntilHeld());

        QProcess aptGet;
        startAptGet(aptGet, arguments, 3600);
        const QByteArray said = holder.aptSays(lockFile).toUtf8();
        QByteArray output;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         output += aptGet.readAll();
                         return output.contains(said);
                     },
                     waitBound),
            output.constData());
        QCOMPARE(aptGet.state(), QProcess::Running);

        QVERIFY(holder.release());
        QVERIFY(aptGet.waitForFinished(waitBound));
        output += aptGet.readAll();
        QVERIFY2(aptGet.exitStatus() == QProcess::NormalExit && aptGet.exitCode() == 0, output.constData());
    }

    // At the bound it gives up, naming the lock, with apt's word on who holds it.
    void givesUpAtTheBound()
    {
        LockHolder holder(path("lists/lock"));
        QVERIFY(holder.waitUntilHeld());

        QProcess aptGet;
        startAptGet(aptGet, { "update" }, 2);
        QVERIFY(aptGet.waitForFinished(waitBound));
        QCOMPARE(aptGet.exitStatus(), QProcess::NormalExit);
        QVERIFY(aptGet.exitCode() != 0);
        const QString output = QString::fromUtf8(aptGet.readAll());
        QVERIFY2(output.contains(
                     QStringLiteral("the package lock %1 is still held after 2 s").arg(path("lists/lock"))),
            qPrintable(output));
        QVERIFY2(output.contains(holder.aptSays(path("lists/lock"))), qPrintable(output));
    }

    // Free locks are no reason to wait, nor is any other failure: apt-get's
    // own status comes back without a word of waiting, well before a bound of
    // an hour (a wait there would run into the test's own time-out).
    void noWaitWithoutAHeldLock_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("succeeds");

        QTest::newRow("update") << QStringList { "update" } << true;
        QTest::newRow("install of nothing") << QStringList { "install", "-y" } << true;
        QTest::newRow("unknown package") << QStringList { "install", "-y", "no-such-package" } << false;
    }

    void noWaitWithoutAHeldLock()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, succeeds);

        QProcess aptGet;
        startAptGet(aptGet, arguments, 3600);
        QVERIFY(aptGet.waitForFinished(waitBound));
        const QByteArray output = aptGet.readAll();
        QCOMPARE(aptGet.exitStatus(), QProcess::NormalExit);
        QVERIFY2((aptGet.exitCode() == 0) == succeeds, output.constData());
        QVERIFY2(!output.contains("waiting"), output.constData());
        if (!succeeds)
            QVERIFY2(output.contains("E: Unable to locate package no-such-package"), output.constData());
    }
};

QTEST_MAIN(TestPackageLock)
#include "tst_packagelock.moc"
