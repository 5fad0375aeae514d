// The real note as a Wayland layer surface under headless sway: with a
// compositor that offers layer surfaces the note runs natively even where an
// X display is there too, sits at the lower right of the screen, and a second
// note stands above it. Needs a plimsor built with LayerShellQt for Qt 6.

#include "tests/note/notefixtures.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/processcode.h"
#include "tests/support/tempworkdir.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <vector>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
const QColor skinColour(0xff, 0x00, 0xff);
// The note's client area (327 × 100) on sway's 1024 × 768 output; a layer
// surface has no frame.
const QPoint insideFirstPlace(1024 - 327 + 300, 768 - 100 + 30);
const QPoint insideSecondPlace = insideFirstPlace - QPoint(0, 100 + 6);
const QPoint leftOfFirstPlace(1024 - 327 - 5, 768 - 100 + 30);

} // namespace

class TestNoteLayerShell : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessSway> sway;
    // An X display beside it, as XWayland would offer: the note must still
    // prefer the native layer surface.
    std::unique_ptr<VirtualX11Display> x11;
    QTemporaryDir screenshots;

    QImage screenshot()
    {
        QProcess grim;
        grim.setProcessEnvironment(sway->clientEnvironment());
        const QString file = screenshots.filePath(QStringLiteral("screen.png"));
        grim.start(QStringLiteral("grim"), { file });
        if (!grim.waitForFinished(waitBound) || grim.exitCode() != 0)
            return {};
        return QImage(file);
    }

    // The compositor may keep fewer bits a channel than the skin names
    // (sway's software renderer shows #ff00ff as #fc00fc), so the colour is
    // matched within a few steps.
    bool skinAt(QPoint point)
    {
        const QImage screen = screenshot();
        if (screen.isNull())
            return false;
        const QColor seen = screen.pixelColor(point);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
        return near(seen.red(), skinColour.red()) && near(seen.green(), skinColour.green())
            && near(seen.blue(), skinColour.blue());
    }

    std::vector<std::unique_ptr<QProcess>> notes;

    QProcess *startNote(const TempWorkDir &dir, const QString &title)
    {
        QProcess *note = notes.emplace_back(std::make_unique<QProcess>()).get();
        QProcessEnvironment environment = sway->clientEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), x11->display());
        note->setProcessEnvironment(environment);
        note->setWorkingDirectory(dir.path());
        note->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        note->start(plimsorPath(),
            { title, QStringLiteral("文章"), QStringLiteral("http://example.invalid/a"), QStringLiteral("57"),
                QStringLiteral("abc") });
        note->waitForStarted(waitBound);
        return note;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("CORVANE_NOTE_LAYER_SHELL") != QLatin1String("ON"))
            QSKIP(
                "plimsor is built without LayerShellQt for Qt 6 (Debian 13's liblayershellqtinterface-dev), "
                "so notes have no layer surfaces here");
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(screenshots.isValid());
        sway = std::make_unique<HeadlessSway>();
        QVERIFY2(sway->isRunning(), qPrintable(sway->error()));
        x11 = std::make_unique<VirtualX11Display>();
        QVERIFY2(x11->isRunning(), qPrintable(x11->error()));
    }

    void cleanup()
    {
        for (const auto &note : notes) {
            note->kill();
            note->waitForFinished(waitBound);
        }
        notes.clear();
    }

    void cleanupTestCase()
    {
        x11.reset();
        sway.reset();
    }

    void notesAreLayerSurfacesAtTheLowerRight()
    {
        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("60", "0", "0"));
        dir.writeFile("skin.skn", "TForm2, QGroupBox { background-color: #ff00ff; }");

        QProcess *first = startNote(dir, QStringLiteral("层一"));
        QTRY_VERIFY_WITH_TIMEOUT(
            loadsCode(first->processId(), u"/platforms/libqwayland") || first->state() != QProcess::Running,
            waitBound);
        QVERIFY2(!loadsCode(first->processId(), u"/platforms/libqxcb.so"), "ran on X11");
        QTRY_VERIFY_WITH_TIMEOUT(skinAt(insideFirstPlace), waitBound);
        QVERIFY2(!skinAt(leftOfFirstPlace), "wider than a note, or not at the right edge");
        QVERIFY2(!skinAt(insideSecondPlace), "taller than a note, or not at the bottom edge");

        // Not a window that sway manages (it would tile or float it).
        QProcess tree;
        tree.setProcessEnvironment(sway->clientEnvironment());
        tree.start(QStringLiteral("swaymsg"),
            { QStringLiteral("--socket"), swaySocket(), QStringLiteral("-t"), QStringLiteral("get_tree") });
        QVERIFY(tree.waitForFinished(waitBound));
        QVERIFY(!QString::fromUtf8(tree.readAllStandardOutput()).contains(QStringLiteral("层一")));

        startNote(dir, QStringLiteral("层二"));
        QTRY_VERIFY_WITH_TIMEOUT(skinAt(insideSecondPlace), waitBound);
        QVERIFY(skinAt(insideFirstPlace));
    }

private:
    QString swaySocket() const
    {
        const QStringList sockets
            = QDir(sway->runtimeDir()).entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
        return sockets.isEmpty() ? QString() : QDir(sway->runtimeDir()).filePath(sockets.first());
    }
};

QTEST_MAIN(TestNoteLayerShell)
#include "tst_notelayershell.moc"
