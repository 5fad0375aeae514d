/*
 * Tests WriteStateText in a temporary working folder. Each case builds the files and folders it
 * needs, then either writes or expects a StateFileError. It then checks the bytes read back, the
 * listings of the touched folders and the mode bits. Paths that use backslashes go to the writer
 * as they are, while the fixture's own file calls get them with slashes. Listings taken before and
 * after a write show that no side file was left and no link or folder was replaced. Cases that
 * depend on a permission refusal run under WithoutRootRights, and scope guards give the folders
 * back write permission so the temporary folder can be removed.
 */
#include "statefiles/statefiles.h"
#include "tests/statefiles/statefixtures.h"

#include <QScopeGuard>
#include <QTest>

#include <optional>

namespace {

// Builds a QString from a UTF-16 literal, so each row's non-ASCII text is given as code units and
// not as the bytes of a narrow literal.
QString u(const char16_t *text)
{
    return QStringView(text).toString();
}

} // namespace

class TestStateWriting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A written file holds the text's UTF-8 bytes and nothing else, whatever
    // it held before.
    void writtenBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        // Each row writes into a file that already holds longer content, so a short text shows
        // that the old tail was cut off.
        QTest::newRow("cursor: digits only") << "position.txt"
                                             << "57" << QByteArray("57");
        QTest::newRow("block marker: the id")
            << blockMarkerPath(QStringLiteral("57")) << "57" << QByteArray("57");
        QTest::newRow("link file") << linkFilePath(QStringLiteral("57")) << "http://a.example/1"
                                   << QByteArray("http://a.example/1");
        QTest::newRow("Chinese without a mark")
            << "position.txt" << u(u"中文") << QByteArray("\xE4\xB8\xAD\xE6\x96\x87");
        QTest::newRow("outside the basic plane")
            << "position.txt" << u(u"\U0001F600") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("line break kept, none added") << "position.txt"
                                                     << "a\r\n"
                                                     << QByteArray("a\r\n");
        // QByteArray() is null, but QByteArray's equality treats null and empty as equal, so an
        // empty file matches.
        QTest::newRow("empty text, empty file") << "position.txt"
                                                << "" << QByteArray();
    }

    void writtenBytes()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("url"));
        dir.makeFolder(QStringLiteral("exclude"));
        // The fixture's file calls take slash-separated paths, while the writer is given the row's
        // path unchanged.
        const QString relative = QString(path).replace(u'\\', u'/');
        dir.writeFile(relative, "an earlier, longer content");

        WriteStateText(path, text);
        QCOMPARE(dir.readFile(relative), bytes);
        // The written name must appear in its folder's listing exactly once, under that very
        // spelling.
        QCOMPARE(
            folderEntries(QFileInfo(dir.filePath(relative)).path()).count(QFileInfo(relative).fileName()), 1);
    }

    void newFileIsCreated()
    {
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("exclude"));
        QVERIFY(!StateFileExists(blockMarkerPath(QStringLiteral("57"))));

        WriteStateText(blockMarkerPath(QStringLiteral("57")), QStringLiteral("57"));
        QVERIFY(StateFileExists(blockMarkerPath(QStringLiteral("57"))));
        // The folder lists only the new file, so nothing written beside it during the write
        // remains.
        QCOMPARE(
            folderEntries(dir.filePath(QStringLiteral("exclude"))), QStringList { QStringLiteral("57.txt") });
        QCOMPARE(dir.readFile(QStringLiteral("exclude/57.txt")), QByteArray("57"));
    }

    // A replaced file keeps what the user set on it: a link stays a link and
    // the file it names gets the text, and the mode stays the old file's,
    // even one that a new file would not get under the umask.
    void replacedFileKeepsLinkAndMode_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<int>("mode");
        QTest::newRow("mode 0600") << false << 0600;
        QTest::newRow("mode 0664") << false << 0664;
        QTest::newRow("linked to a file in another folder") << true << 0640;
    }

    void replacedFileKeepsLinkAndMode()
    {
        QFETCH(bool, linked);
        QFETCH(int, mode);
        const TempWorkDir dir;
        dir.makeFolder(QStringLiteral("elsewhere"));
        // In the linked row the real file lives in another folder and the cursor path is made a
        // symbolic link to it.
        const QString file = linked ? QStringLiteral("elsewhere/position.txt") : cursorFilePath;
        dir.writeFile(file, "10");
        if (linked)
            QVERIFY(QFile::link(file, dir.filePath(cursorFilePath)));
        // Sets the exact mode with chmod so the umask cannot change it; the test then checks that
        // the writer keeps this mode.
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(file)).constData(), mode_t(mode)), 0);
        // A snapshot of both folders; an unchanged listing afterwards means the link was not
        // swapped for a plain file and no temporary file stayed behind.
        const QStringList before = folderEntries(dir.path()) + folderEntries(dir.filePath("elsewhere"));

        WriteStateText(cursorFilePath, QStringLiteral("57"));

        QCOMPARE(QFileInfo(dir.filePath(cursorFilePath)).isSymLink(), linked);
        QCOMPARE(dir.readFile(file), QByteArray("57"));
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(file)).constData(), &status), 0);
        // Only the permission bits are compared; the file-type bits of st_mode are masked off.
        QCOMPARE(int(status.st_mode & 0777), mode);
        QCOMPARE(folderEntries(dir.path()) + folderEntries(dir.filePath("elsewhere")), before);
    }

    // In a folder the user may not write, a file they may write is still
    // saved: emptied and written in place, with nothing left beside it.
    void writableFileInReadOnlyFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");

        QTest::newRow("block marker, exclude read-only") << "exclude"
                                                         << "exclude\\57.txt"
                                                         << "57";
        QTest::newRow("link file, url read-only, shorter text") << "url"
                                                                << "url\\57.txt"
                                                                << "http://a.example/1";
        QTest::newRow("link file, url read-only, empty text") << "url"
                                                              << "url\\57.txt"
                                                              << "";
    }

    void writableFileInReadOnlyFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(QString, text);
        const TempWorkDir dir;
        dir.makeFolder(folder);
        const QString file = QString(path).replace(u'\\', u'/');
        dir.writeFile(file, "http://a.example/earlier-and-longer-link");
        // 0x6666 gives read and write to every class, so the file stays writable once root's
        // rights are dropped.
        QFile::setPermissions(dir.filePath(file), QFileDevice::Permissions(0x6666));
        const QString folderPath = dir.filePath(folder);
        const QStringList before = folderEntries(folderPath);
        // 0x5555 leaves the folder readable and searchable but not writable, so no new entry can
        // be made in it; the guard restores owner write so the temporary folder can be deleted.
        QFile::setPermissions(folderPath, QFileDevice::Permissions(0x5555));
        const auto restoreFolder
            = qScopeGuard([&] { QFile::setPermissions(folderPath, QFileDevice::Permissions(0x7755)); });

        {
            // Root would pass the folder's permission check, so the write only tests a refusal
            // when run without those rights; otherwise the case is skipped.
            const WithoutRootRights unprivileged(dir.path());
            if (!unprivileged.isActive())
                QSKIP("cannot drop root's rights");
            // The folder really refuses a new file, or the test shows nothing.
            QVERIFY(!QFile(folderPath + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
            WriteStateText(path, text);
        }

        // The empty-text row expects an empty file, which shows the old, longer content was
        // truncated in place.
        QCOMPARE(dir.readFile(file), text.toUtf8());
        QCOMPARE(folderEntries(folderPath), before);
    }

    // A write that fails leaves the folder as it was: the earlier file whole
    // and no unfinished new file beside it.
    void failedWrite_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");

        // 100 characters that take three UTF-8 bytes each make a name of over 300 bytes, more than
        // the 255 bytes common Linux file systems allow.
        const QString longName = "url\\" + QString(100, QChar(u'中')) + ".txt";
        QTest::newRow("folder where the file should be")
            << "folder in place"
            << "url\\57.txt"
            << "Cannot create file \"{dir}/url/57.txt\". Is a directory";
        // This message names no path, unlike the other rows, so no {dir} is filled in.
        QTest::newRow("missing folder") << "no url folder"
                                        << "url\\57.txt"
                                        << "The specified path was not found";
        QTest::newRow("name too long for the file system") << "earlier file" << longName
                                                           << "Cannot create file \"{dir}/"
                + QString(longName).replace(u'\\', u'/') + "\". File name too long";
        QTest::newRow("read-only folder, no file yet")
            << "read-only folder, no file"
            << "url\\58.txt"
            << "Cannot create file \"{dir}/url/58.txt\". Permission denied";
        QTest::newRow("read-only folder, read-only file")
            << "read-only folder and file"
            << "url\\57.txt"
            << "Cannot create file \"{dir}/url/57.txt\". Permission denied";
        QTest::newRow("read-only file") << "read-only file"
                                        << "url\\57.txt"
                                        << "Cannot create file \"{dir}/url/57.txt\". Permission denied";
    }

    void failedWrite()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, path);
        QFETCH(QString, message);
        const TempWorkDir dir;
        // The expected messages name the folder by its resolved path, so {dir} is replaced with
        // the canonical form of the temporary folder.
        message.replace(QStringLiteral("{dir}"), QFileInfo(dir.path()).canonicalFilePath());
        const QString earlierFile = QStringLiteral("url/57.txt");
        if (fixture == "folder in place") {
            // A non-empty folder sits at the file's name; its inner file is checked afterwards to
            // show the folder was not removed or replaced.
            dir.makeFolder(earlierFile);
            dir.writeFile(earlierFile + "/keep.txt", "old");
        } else if (fixture != "no url folder") {
            dir.makeFolder(QStringLiteral("url"));
            dir.writeFile(earlierFile, "old");
        }
        if (fixture.startsWith("read-only folder")) {
            const bool fileReadOnly = fixture == "read-only folder and file";
            // Both rows make the folder read-only; they differ only in whether the earlier file
            // itself is still writable (0x6666) or read-only (0x4444).
            QFile::setPermissions(
                dir.filePath(earlierFile), QFileDevice::Permissions(fileReadOnly ? 0x4444 : 0x6666));
            QFile::setPermissions(dir.filePath(QStringLiteral("url")), QFileDevice::Permissions(0x5555));
        } else if (fixture == "read-only file") {
            // The folder stays writable here, yet the row still expects a refusal, so a read-only
            // file is not replaced by a new one.
            QFile::setPermissions(dir.filePath(earlierFile), QFileDevice::Permissions(0x4444));
        }
        // Lets the temporary folder be removed whoever runs the test.
        const auto restoreFolder = qScopeGuard([&] {
            if (fixture.startsWith("read-only folder"))
                QFile::setPermissions(dir.filePath(QStringLiteral("url")), QFileDevice::Permissions(0x7755));
        });
        const QStringList topBefore = folderEntries(dir.path());
        const QStringList urlBefore = folderEntries(dir.filePath(QStringLiteral("url")));

        {
            // Only the read-only fixtures need rights dropped, so WithoutRootRights sits in an
            // optional and is built just for them; it ends with this block, before the guard
            // restores the folder.
            const bool needsRefusal = fixture.startsWith(QStringLiteral("read-only"));
            std::optional<WithoutRootRights> unprivileged;
            if (needsRefusal) {
                unprivileged.emplace(dir.path());
                if (!unprivileged->isActive())
                    QSKIP("cannot drop root's rights");
            }
            // A write that returns normally fails the case; only a StateFileError with the row's
            // exact message passes.
            try {
                WriteStateText(path, QStringLiteral("new"));
                QFAIL("the write succeeded");
            } catch (const StateFileError &error) {
                QCOMPARE(error.message(), message);
            }
        }

        // Both listings must match their snapshots, so neither a temporary file nor a removed
        // entry goes unnoticed.
        QCOMPARE(folderEntries(dir.path()), topBefore);
        QCOMPARE(folderEntries(dir.filePath(QStringLiteral("url"))), urlBefore);
        if (fixture == "folder in place")
            QCOMPARE(dir.readFile(earlierFile + "/keep.txt"), QByteArray("old"));
        else if (fixture != "no url folder")
            QCOMPARE(dir.readFile(earlierFile), QByteArray("old"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestStateWriting)
#include "tst_statewriting.moc"
