// The notes' places: locks that several note processes agree on without a
// server, the system dropping a place with the process that held it, and the
// folder the locks live in when the session's runtime folder cannot be used.

#include "platform/core.h"
#include "tests/support/scopedenv.h"
#include "tests/support/withoutrootrights.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::NotePlaceHold;

namespace {

QString ownTmpFolder(uid_t user)
{
    return QStringLiteral("/tmp/corvane-%1").arg(user);
}

int modeOf(const QString &path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Whether another open file holds the lock; looks without taking it for long.
bool lockedElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

} // namespace

class TestNotePlaces : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::unique_ptr<ScopedEnv> runtimeEnv;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        runtimeEnv = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    void cleanup() { QDir(runtime.filePath(QStringLiteral("corvane"))).removeRecursively(); }

    void lowestFreePlaceIsTaken()
    {
        NotePlaceHold first = NotePlaceHold::lowestFree(3);
        NotePlaceHold second = NotePlaceHold::lowestFree(3);
        NotePlaceHold third = NotePlaceHold::lowestFree(3);
        QCOMPARE(first.place(), 0);
        QCOMPARE(second.place(), 1);
        QCOMPARE(third.place(), 2);
        QVERIFY(!NotePlaceHold::lowestFree(3).holds());

        // The middle note closes: the next one takes its place, not a new one.
        second = NotePlaceHold();
        QCOMPARE(NotePlaceHold::lowestFree(3).place(), 1);
        // A hold moved elsewhere stays held.
        NotePlaceHold moved = std::move(first);
        QCOMPARE(moved.place(), 0);
        QCOMPARE(NotePlaceHold::lowestFree(3).place(), 1);
    }

    // Another process holds place 0 (flock(1) on its lock file, as a note
    // would); once it is killed, the lock file it leaves is no hold at all.
    void placeOfAKilledProcessIsFree()
    {
        QDir().mkpath(runtime.filePath(QStringLiteral("corvane")));
        const QString lockFile = runtime.filePath(QStringLiteral("corvane/place-0.lock"));
        QProcess holder;
        // --no-fork: the lock is sleep's own, and dies with the process killed.
        holder.start(QStringLiteral("flock"),
            { QStringLiteral("--no-fork"), lockFile, QStringLiteral("sleep"), QStringLiteral("60") });
        QVERIFY(holder.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(NotePlaceHold::lowestFree(5).place(), 1, 10000);

        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(lockFile));
        QCOMPARE(NotePlaceHold::lowestFree(5).place(), 0);
    }

    // Notes held back stand in line: each counts the tickets taken after its
    // own that are still held, in this process or another; a ticket left by
    // a killed process counts for nothing and its file goes.
    void waitTicketsCountLaterHolders()
    {
        using platform::NoteWaitTicket;
        NoteWaitTicket first = NoteWaitTicket::take();
        NoteWaitTicket second = NoteWaitTicket::take();
        NoteWaitTicket third = NoteWaitTicket::take();
        QVERIFY(first.holds() && second.holds() && third.holds());
        QCOMPARE(first.heldAfter(), 2);
        QCOMPARE(second.heldAfter(), 1);
        QCOMPARE(third.heldAfter(), 0);

        second = NoteWaitTicket();
        QCOMPARE(first.heldAfter(), 1);
        const QDir folder(runtime.filePath(QStringLiteral("corvane")));
        QCOMPARE(folder.entryList({ QStringLiteral("wait-*") }, QDir::Files).size(), 2);

        // Another note's tickets, as flock(1) holds them: one taken before
        // all of ours, one after.
        const auto holdElsewhere = [&folder](QProcess &holder, const QString &name) {
            holder.start(QStringLiteral("flock"),
                { QStringLiteral("--no-fork"), folder.filePath(name), QStringLiteral("sleep"),
                    QStringLiteral("60") });
            if (!holder.waitForStarted(10000))
                return false;
            // Held before our tickets look at it: a file not yet locked would
            // be taken for one left behind.
            const QDeadlineTimer deadline(10000);
            while (!lockedElsewhere(folder.filePath(name)) && !deadline.hasExpired())
                QTest::qWait(20);
            return lockedElsewhere(folder.filePath(name));
        };
        QProcess earlier;
        QProcess later;
        const auto endHolders = qScopeGuard([&] {
            earlier.kill();
            later.kill();
            earlier.waitForFinished(10000);
            later.waitForFinished(10000);
        });
        QVERIFY(holdElsewhere(earlier, QStringLiteral("wait-00000000000000000000-0000000001.lock")));
        QVERIFY(holdElsewhere(later, QStringLiteral("wait-99999999999999999999-0000000001.lock")));
        QCOMPARE(first.heldAfter(), 2);
        QCOMPARE(third.heldAfter(), 1);

        later.kill();
        QVERIFY(later.waitForFinished(10000));
        QCOMPARE(first.heldAfter(), 1);
        QVERIFY(!folder.exists(QStringLiteral("wait-99999999999999999999-0000000001.lock")));
        // The earlier one is never counted by later tickets; once it is left
        // behind, the next look removes it all the same.
        QCOMPARE(NoteWaitTicket::take().heldAfter(), 0);
        QVERIFY(folder.exists(QStringLiteral("wait-00000000000000000000-0000000001.lock")));
        earlier.kill();
        QVERIFY(earlier.waitForFinished(10000));
        QCOMPARE(third.heldAfter(), 0);
        QVERIFY(!folder.exists(QStringLiteral("wait-00000000000000000000-0000000001.lock")));
    }

    void folderForTheLocks_data()
    {
        QTest::addColumn<QString>("runtimeDir"); // "-": unset; "temp": the test's own
        QTest::addColumn<bool>("asNobody");
        QTest::addColumn<int>("tmpFolderMode"); // made beforehand by root; 0: not made
        QTest::addColumn<QString>("expected"); // "runtime", "tmp" or empty

        // clang-format off
        QTest::newRow("runtime folder: corvane in it") << "temp" << false << 0 << "runtime";
        QTest::newRow("no runtime folder: the user's own under /tmp") << "-" << true << 0 << "tmp";
        QTest::newRow("runtime folder not absolute: the user's own under /tmp")
            << "relative/run" << true << 0 << "tmp";
        QTest::newRow("runtime folder not writable: the user's own under /tmp") << "temp" << true << 0 << "tmp";
        QTest::newRow("folder under /tmp made by someone else: none")
            << "-" << true << 0700 << QString();
        // clang-format on
    }

    void folderForTheLocks()
    {
        QFETCH(QString, runtimeDir);
        QFETCH(bool, asNobody);
        QFETCH(int, tmpFolderMode);
        QFETCH(QString, expected);

        if (asNobody && ::geteuid() != 0)
            QSKIP("needs root, to run as another user whose folder under /tmp the test may remove");
        const QString tmpFolder = ownTmpFolder(asNobody ? 65534 : ::geteuid());
        const auto removeTmpFolder = [&] {
            if (asNobody)
                QDir(tmpFolder).removeRecursively();
        };
        removeTmpFolder();
        const auto cleanUp = qScopeGuard(removeTmpFolder);
        if (tmpFolderMode) {
            QVERIFY(QDir().mkdir(tmpFolder));
            ::chmod(QFile::encodeName(tmpFolder).constData(), mode_t(tmpFolderMode));
        }
        ScopedEnv env("XDG_RUNTIME_DIR",
            runtimeDir == QLatin1String("-")          ? std::nullopt
                : runtimeDir == QLatin1String("temp") ? std::optional(QFile::encodeName(runtime.path()))
                                                      : std::optional(runtimeDir.toUtf8()));

        QString folder;
        bool held = false;
        {
            std::optional<WithoutRootRights> nobody;
            if (asNobody) {
                nobody.emplace();
                QVERIFY(nobody->isActive());
            }
            folder = platform::notePlaceFolder();
            held = NotePlaceHold::lowestFree(1).holds();
        }
        if (expected == QLatin1String("runtime")) {
            QCOMPARE(folder, runtime.filePath(QStringLiteral("corvane")));
        } else if (expected == QLatin1String("tmp")) {
            QCOMPARE(folder, tmpFolder);
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(QFileInfo(folder).ownerId(), asNobody ? 65534u : ::geteuid());
        } else {
            QCOMPARE(folder, QString());
        }
        // Without a folder the note holds no place and takes the first one.
        QCOMPARE(held, !expected.isEmpty());
    }

    // A folder under /tmp that others may write to could be swapped under
    // the notes' feet: it is not used, even when it is the user's.
    void openTmpFolderIsNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run as another user whose folder under /tmp the test may remove");
        const QString tmpFolder = ownTmpFolder(65534);
        QDir(tmpFolder).removeRecursively();
        const auto cleanUp = qScopeGuard([&] { QDir(tmpFolder).removeRecursively(); });
        ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);

        WithoutRootRights nobody;
        QVERIFY(nobody.isActive());
        QVERIFY(QDir().mkdir(tmpFolder));
        ::chmod(QFile::encodeName(tmpFolder).constData(), 0777);
        QCOMPARE(platform::notePlaceFolder(), QString());
    }
};

QTEST_GUILESS_MAIN(TestNotePlaces)
#include "tst_noteplaces.moc"
