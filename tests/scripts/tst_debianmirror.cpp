// scripts/debian-mirror.sh over APT source folders of every shape it reads:
// what it prints is handed to debootstrap as one address, so the output is
// compared byte for byte, line break included.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using SourceFiles = QList<QPair<QString, QByteArray>>;

namespace {

// Both expected values are the same bytes; the fallback rows still tell the two cases apart,
// because their sources either name no address at all or name only another address for another
// release.
const QByteArray bookwormMain = "http://deb.debian.org/debian\n";
const QByteArray fallback = "http://deb.debian.org/debian\n";

// The deb822 file a new Debian 12 machine has: the release and -updates in
// one stanza, a blank line, then the security archive.
const QByteArray newMachineSources = "Types: deb\n"
                                     "# http://snapshot.debian.org/archive/debian/20250520T000000Z\n"
                                     "URIs: http://deb.debian.org/debian\n"
                                     "Suites: bookworm bookworm-updates\n"
                                     "Components: main\n"
                                     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
                                     "\n"
                                     "Types: deb\n"
                                     "URIs: http://deb.debian.org/debian-security\n"
                                     "Suites: bookworm-security\n"
                                     "Components: main\n"
                                     "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n";

} // namespace

// Each row builds an APT folder from its files, runs the script on it for the release bookworm,
// and checks what it prints.
class TestDebianMirror : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives files as paths relative to the APT folder with their contents, and the one
    // line the script must print.
    void printsOneAddress_data()
    {
        QTest::addColumn<SourceFiles>("files");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("deb822 stanza followed by a blank line and another stanza")
            << SourceFiles { { "sources.list.d/debian.sources", newMachineSources } } << bookwormMain;
        // The source gives the address with a trailing slash and the expected line has none, so
        // the slash must be dropped.
        QTest::newRow("deb822 stanza at the end of the file, no blank line after it")
            << SourceFiles { { "sources.list.d/debian.sources",
                   "Types: deb\nURIs: http://mirror.lan/debian/\nSuites: bookworm\nComponents: main\n" } }
            << QByteArray("http://mirror.lan/debian\n");
        // The first stanza is for bookworm-security, which is not the release, so it is passed
        // over. The stanza that matches uses lower-case field names and lists two types.
        QTest::newRow("deb822 matching stanza last, after a blank line")
            << SourceFiles { { "sources.list.d/debian.sources",
                   "Types: deb\nURIs: http://security.lan/\nSuites: bookworm-security\nComponents: main\n\n"
                   "types: deb deb-src\nuris: http://mirror.lan/debian\nsuites: bookworm\ncomponents: main "
                   "contrib\n\n" } }
            << QByteArray("http://mirror.lan/debian\n");
        // The disabled stanza comes first and names the release, so only its Enabled: no keeps it
        // from being printed.
        QTest::newRow("deb822 disabled stanza passed over") << SourceFiles {
            { "sources.list.d/debian.sources",
                "Enabled: no\nTypes: deb\nURIs: http://old.lan/debian\nSuites: bookworm\nComponents: main\n\n"
                "Types: deb\nURIs: http://new.lan/debian\nSuites: bookworm\nComponents: main\n" }
        } << QByteArray("http://new.lan/debian\n");
        // With two addresses in URIs, only the first is printed, not both on one line.
        QTest::newRow("deb822 several addresses in one stanza: the first")
            << SourceFiles { { "sources.list.d/debian.sources",
                   "Types: deb\nURIs: file:/srv/debian http://mirror.lan/debian\nSuites: bookworm\n"
                   "Components: main\n\n" } }
            << QByteArray("file:/srv/debian\n");
        // The commented entry is skipped, the bracketed options are not taken for the address, and
        // of two matching entries the earlier wins.
        QTest::newRow("one-line entries with options") << SourceFiles { { "sources.list",
            "# deb http://commented.lan/debian bookworm main\n"
            "deb [arch=amd64 signed-by=/k.gpg] https://mirror.lan/debian bookworm main\n"
            "deb https://other.lan/debian bookworm main\n" } }
                                                       << QByteArray("https://mirror.lan/debian\n");
        // The one-line file names only bookworm-security, so the search must go on to the deb822
        // file.
        QTest::newRow("one-line file without the release, then a deb822 file")
            << SourceFiles { { "sources.list", "deb http://security.lan/ bookworm-security main\n" },
                   { "sources.list.d/debian.sources", newMachineSources } }
            << bookwormMain;
        // a.sources names another suite and comes before b.sources, so it must be passed over.
        QTest::newRow("several deb822 files: the first that names the release")
            << SourceFiles { { "sources.list.d/a.sources",
                                 "Types: deb\nURIs: https://deb.nodesource.com/node_20.x\nSuites: nodistro\n"
                                 "Components: main\n\n" },
                   { "sources.list.d/b.sources", newMachineSources } }
            << bookwormMain;
        // The only stanza is for trixie, so the bookworm search finds nothing.
        QTest::newRow("nothing for the release: Debian's own mirror")
            << SourceFiles { { "sources.list.d/debian.sources",
                   "Types: deb\nURIs: http://mirror.lan/debian\nSuites: trixie\nComponents: main\n" } }
            << fallback;
        QTest::newRow("no sources at all: Debian's own mirror") << SourceFiles {} << fallback;
    }

    void printsOneAddress()
    {
        QFETCH(SourceFiles, files);
        QFETCH(QByteArray, expected);

        QTemporaryDir apt;
        QVERIFY(apt.isValid());
        // sources.list.d is made for every row, even one without files, because QFile::open does
        // not create missing parent folders.
        QVERIFY(QDir(apt.path()).mkpath("sources.list.d"));
        for (const auto &[name, content] : files) {
            QFile file(apt.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A short write would leave the script a cut-off file, so the written size is checked.
            QCOMPARE(file.write(content), content.size());
        }

        QProcess script;
        // The script gets the APT folder and the release as its two arguments; CORVANE_SOURCE_DIR
        // must point at the source tree.
        script.start("bash",
            { qEnvironmentVariable("CORVANE_SOURCE_DIR") + "/scripts/debian-mirror.sh", apt.path(),
                "bookworm" });
        QVERIFY(script.waitForFinished(30000));
        QCOMPARE(script.exitStatus(), QProcess::NormalExit);
        QCOMPARE(script.exitCode(), 0);
        // Any warning on standard error fails the row, even when the address printed is right.
        QCOMPARE(script.readAllStandardError(), QByteArray());
        QCOMPARE(script.readAllStandardOutput(), expected);
    }
};

// The test starts processes and touches no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestDebianMirror)
#include "tst_debianmirror.moc"
