// The wait for Debian's package locks in scripts/package-lock.sh, which
// install-deps.sh runs before each apt-get: against lock files of the test's
// own, so that it needs neither root nor dpkg's lock, held the two ways
// locks are taken: flock(2), as flock(1) does, and fcntl(2), as dpkg and apt
// do (through Python's lockf).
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

enum class LockKind { Flock, Fcntl };

// Holds an exclusive lock on a file until released: the holder takes it, says
// so, and keeps it while it reads from the test.
class LockHolder {
public:
    LockHolder(const QString &file, LockKind kind) : m_program(kind == LockKind::Flock ? "flock" : "python3")
    {
        if (kind == LockKind::Flock)
            m_process.start(m_program, { "--exclusive", file, "sh", "-c", "echo held; exec cat" });
        else
            m_process.start(m_program,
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
    // How the script must name the holder.
    QString name() const { return QStringLiteral("%1 (pid %2)").arg(m_program).arg(m_process.processId()); }
    bool release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.closeWriteChannel();
        return m_process.waitForFinished(waitBound);
    }

private:
    QString m_program;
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

Q_DECLARE_METATYPE(LockKind)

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
            holder.emplace(heldFile, LockKind::Flock);
            QVERIFY(holder->waitUntilHeld());
        }
        QProcess waiter;
        startWaiter(waiter, lockFiles, 3600);
        QVERIFY(waiter.waitForFinished(waitBound));
        QCOMPARE(waiter.exitCode(), 0);
        QCOMPARE(waiter.readAllStandardOutput(), QByteArray());
        QCOMPARE(waiter.readAllStandardError(), QByteArray());
    }

    void waitsWhileHeldThenGoesOn_data()
    {
        QTest::addColumn<LockKind>("kind");

        QTest::newRow("flock") << LockKind::Flock;
        QTest::newRow("fcntl, as dpkg locks") << LockKind::Fcntl;
    }

    // The wait is said, with the holder, and ends when the holder lets go.
    void waitsWhileHeldThenGoesOn()
    {
        QFETCH(LockKind, kind);

        LockHolder holder(lockFile("held-then-released"), kind);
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
        QTest::addColumn<LockKind>("kind");

        QTest::newRow("the one lock, flock") << QStringList { lockFile("held") } << LockKind::Flock;
        QTest::newRow("the one lock, fcntl") << QStringList { lockFile("held") } << LockKind::Fcntl;
        QTest::newRow("the last of several locks")
            << QStringList { lockFile("missing"), lockFile("present"), lockFile("held") } << LockKind::Fcntl;
    }

    void givesUpNamingTheHolder()
    {
        QFETCH(QStringList, lockFiles);
        QFETCH(LockKind, kind);

        LockHolder holder(lockFile("held"), kind);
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
