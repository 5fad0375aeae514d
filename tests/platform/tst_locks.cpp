// The holders of a lock on a file (the file lock around a shared file's
// change, the claim on a working folder): a holder passes the lock on when it
// is moved, keeps it until it ends, and lets go of one it is moved over.
// flock treats two open files as two takers even in one process, so a second
// take here sees what another process would.

#include "platform/core.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>
#include <variant>

namespace {

// Whether anyone else could take the lock now. Waits for nobody.
bool isFree(const QByteArray &path)
{
    return platform::FileLock::take(path, 0).holds();
}

template <typename Holder> Holder take(const QByteArray &path);

template <> platform::FileLock take(const QByteArray &path)
{
    return platform::FileLock::take(path, 0);
}

template <> platform::FolderClaim take(const QByteArray &path)
{
    platform::FolderClaimOutcome outcome = platform::FolderClaim::take(path);
    if (auto *claim = std::get_if<platform::FolderClaim>(&outcome))
        return std::move(*claim);
    return {};
}

template <typename Holder> void movedHolderKeepsTheLockUntilItEnds(const QByteArray &path)
{
    std::optional<Holder> first(take<Holder>(path));
    QVERIFY(first->holds());
    QVERIFY(!isFree(path));

    std::optional<Holder> second(std::move(*first));
    QVERIFY(second->holds());
    QVERIFY(!first->holds());
    first.reset();
    QVERIFY2(!isFree(path), "the holder moved from let go");

    second.reset();
    QVERIFY2(isFree(path), "the holder kept the lock after it ended");
}

template <typename Holder>
void holderMovedOverLetsGoOfItsOwn(const QByteArray &path, const QByteArray &otherPath)
{
    Holder kept = take<Holder>(path);
    Holder replaced = take<Holder>(otherPath);
    QVERIFY(kept.holds());
    QVERIFY(replaced.holds());

    replaced = std::move(kept);
    QVERIFY(replaced.holds());
    QVERIFY(!kept.holds());
    QVERIFY2(isFree(otherPath), "the holder moved over kept its own lock");
    QVERIFY2(!isFree(path), "the lock moved in was let go");
}

} // namespace

class TestLocks : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    QByteArray lockPath(const QString &name) const { return QFile::encodeName(folder.filePath(name)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void holders_data()
    {
        QTest::addColumn<QString>("holder");

        QTest::newRow("the lock around a shared file's change") << "file lock";
        QTest::newRow("the claim on a working folder") << "folder claim";
    }

    void holders()
    {
        QFETCH(QString, holder);
        // Files of the row's own: a lock one row failed to let go of must
        // not fail the next.
        const QByteArray path = lockPath(holder + QStringLiteral(" held.lock"));
        const QByteArray otherPath = lockPath(holder + QStringLiteral(" other.lock"));
        if (holder == QLatin1String("file lock")) {
            movedHolderKeepsTheLockUntilItEnds<platform::FileLock>(path);
            if (QTest::currentTestFailed())
                return;
            holderMovedOverLetsGoOfItsOwn<platform::FileLock>(path, otherPath);
        } else {
            movedHolderKeepsTheLockUntilItEnds<platform::FolderClaim>(path);
            if (QTest::currentTestFailed())
                return;
            holderMovedOverLetsGoOfItsOwn<platform::FolderClaim>(path, otherPath);
        }
    }
};

QTEST_GUILESS_MAIN(TestLocks)
#include "tst_locks.moc"
