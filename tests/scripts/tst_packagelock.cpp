// The wait for Debian's package locks in scripts/package-lock.sh, which
// install-deps.sh runs before each apt-get: against lock files of the test's
// own, held by a real flock(1), so that it needs neither root nor dpkg's lock.
// The wait must be said, must end when the holder lets go, and must give up
// at its bound with the holder's name and process id.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

constexpr int waitBound = 30000;

QString lockScript()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + "/scripts/package-lock.sh";
}

// Holds an exclusive lock on a file until released: flock(1) takes it, says
// so, and keeps it while cat reads from the test.
class LockHolder {
public:
    explicit LockHolder(const QString &file)
    {
        m_process.start("flock", { "--exclusive", file, "sh", "-c", "echo held; exec cat" });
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
    // How the script must name the holder.
    QString name() const { return QStringLiteral("flock (pid %1)").arg(m_process.processId()); }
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

// Runs wait_for_package_locks in the background with the given lock files
// and bound.
void startWaiter(QProcess &waiter, const QStringList &lockFiles, int timeoutSeconds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_PACKAGE_LOCKS", lockFiles.join(' '));
    environment.insert("CORVANE_PACKAGE_LOCK_TIMEOUT", QString::number(timeoutSeconds));
    waiter.setProcessEnvironment(environment);
    waiter.start("bash", { "-c", ". \"$1\" && wait_for_package_locks", "waiter", lockScript() });
}

} // namespace

class TestPackageLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString lockFile(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile created(lockFile("present"));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }

    // Nothing to wait for: no word of waiting, and done well before the bound
    // of an hour (a wait there would run into the test's own time-out).
    void freeLocksPassAtOnce_data()
    {
        QTest::addColumn<QStringList>("lockFiles");
        QTest::addColumn<QString>("heldFile"); // locked by another process; empty: none

        QTest::newRow("lock file not made yet") << QStringList { lockFile("missing") } << QString();
        QTest::newRow("lock file present, unlocked") << QStringList { lockFile("present") } << QString();
        QTest::newRow("another file locked") << QStringList { lockFile("present") } << lockFile("other");
    }

    void freeLocksPassAtOnce()
    {
        QFETCH(QStringList, lockFiles);
        QFETCH(QString, heldFile);

        std::optional<LockHolder> holder;
        if (!heldFile.isEmpty()) {
            holder.emplace(heldFile);
            QVERIFY(holder->waitUntilHeld());
        }
        QProcess waiter;
        startWaiter(waiter, lockFiles, 3600);
        QVERIFY(waiter.waitForFinished(waitBound));
        QCOMPARE(waiter.exitCode(), 0);
        QCOMPARE(waiter.readAllStandardOutput(), QByteArray());
        QCOMPARE(waiter.readAllStandardError(), QByteArray());
    }

    // The wait is said, with the holder, and ends when the holder lets go.
    void waitsWhileHeldThenGoesOn()
    {
        LockHolder holder(lockFile("held-then-released"));
        QVERIFY(holder.waitUntilHeld());

        QProcess waiter;
        startWaiter(waiter, { lockFile("present"), lockFile("held-then-released") }, 3600);
        const QString said = QStringLiteral("waiting for the package lock %1, held by %2")
                                 .arg(lockFile("held-then-released"), holder.name());
        QByteArray output;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         output += waiter.readAllStandardOutput();
                         return output.contains(said.toUtf8());
                     },
                     waitBound),
            output.constData());
        QCOMPARE(waiter.state(), QProcess::Running);

        QVERIFY(holder.release());
        QVERIFY(waiter.waitForFinished(waitBound));
        QCOMPARE(waiter.exitCode(), 0);
    }

    // At the bound it gives up, naming the lock and who holds it.
    void givesUpNamingTheHolder_data()
    {
        QTest::addColumn<QStringList>("lockFiles");

        QTest::newRow("the one lock") << QStringList { lockFile("held") };
        QTest::newRow("the last of several locks")
            << QStringList { lockFile("missing"), lockFile("present"), lockFile("held") };
    }

    void givesUpNamingTheHolder()
    {
        QFETCH(QStringList, lockFiles);

        LockHolder holder(lockFile("held"));
        QVERIFY(holder.waitUntilHeld());

        QProcess waiter;
        startWaiter(waiter, lockFiles, 2);
        QVERIFY(waiter.waitForFinished(waitBound));
        QCOMPARE(waiter.exitStatus(), QProcess::NormalExit);
        QVERIFY(waiter.exitCode() != 0);
        const QString error = QString::fromUtf8(waiter.readAllStandardError());
        QVERIFY2(error.contains(QStringLiteral("the package lock %1 is still held by %2 after 2 s")
                                    .arg(lockFile("held"), holder.name())),
            qPrintable(error));
    }
};

QTEST_MAIN(TestPackageLock)
#include "tst_packagelock.moc"
