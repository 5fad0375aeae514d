// The real note program in a Wayland session: weston's headless backend with
// XWayland stands in for the user's desktop. With XWayland there the note runs
// on X11, where it places itself at the lower right; without it, or when the
// user chose a platform, it runs as told.

#include "tests/note/notefixtures.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/processcode.h"
#include "tests/support/tempworkdir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
const QString noteTitle = QStringLiteral("韦斯顿博客");

// Which of Qt's platform plugins the process has loaded.
QString loadedPlatform(const QProcess &process)
{
    if (loadsCode(process.processId(), u"/platforms/libqxcb.so"))
        return QStringLiteral("xcb");
    if (loadsCode(process.processId(), u"/platforms/libqwayland"))
        return QStringLiteral("wayland");
    return {};
}

// What xprop says of one property of the X11 window with the given title;
// empty when there is no such window.
QString x11PropertyOfWindowTitled(const QString &display, const QString &title, const QString &property)
{
    const QString id = windowTitled(display, title);
    if (id.isEmpty())
        return {};
    return runTool(display, QStringLiteral("xprop"), { QStringLiteral("-id"), id, property });
}

// The place the note asks the window manager for (WM_NORMAL_HINTS) and its
// size; empty when no X11 window has the note's title.
QRect x11WindowWithTitle(const QString &display, const QString &title)
{
    const QString hints = x11PropertyOfWindowTitled(display, title, QStringLiteral("WM_NORMAL_HINTS"));
    static const QRegularExpression location(QStringLiteral("user specified location: (-?\\d+), (-?\\d+)"));
    static const QRegularExpression size(QStringLiteral("user specified size: (\\d+) by (\\d+)"));
    const QRegularExpressionMatch at = location.match(hints);
    const QRegularExpressionMatch sized = size.match(hints);
    if (!at.hasMatch() || !sized.hasMatch())
        return {};
    return { at.captured(1).toInt(), at.captured(2).toInt(), sized.captured(1).toInt(),
        sized.captured(2).toInt() };
}

// The frame the window manager draws around the window, as it tells X11
// clients (_NET_FRAME_EXTENTS: left, right, top, bottom); none when it does
// not say.
QMargins x11FrameOf(const QString &display, const QString &title)
{
    const QString extents = x11PropertyOfWindowTitled(display, title, QStringLiteral("_NET_FRAME_EXTENTS"));
    static const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const QRegularExpressionMatch found = numbers.match(extents);
    if (!found.hasMatch())
        return {};
    return { found.captured(1).toInt(), found.captured(3).toInt(), found.captured(2).toInt(),
        found.captured(4).toInt() };
}

// Whether libwayland's trace of the note's requests shows a toplevel window
// with the note's title that has been given a drawn buffer: the note is up.
bool shownOnWayland(const QByteArray &requests)
{
    const qsizetype titled = requests.indexOf(".set_title(\"" + noteTitle.toUtf8() + "\")");
    return titled >= 0 && requests.indexOf(".attach(", titled) >= 0;
}

} // namespace

class TestNoteWayland : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessWeston> weston;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        weston = std::make_unique<HeadlessWeston>();
        QVERIFY2(weston->isRunning(), qPrintable(weston->error()));
    }

    void cleanupTestCase() { weston.reset(); }

    void platformInAWaylandSession_data()
    {
        QTest::addColumn<bool>("xwayland"); // DISPLAY names weston's X display
        QTest::addColumn<QString>("userPlatform"); // QT_QPA_PLATFORM; empty: not set
        QTest::addColumn<QString>("expected");

        QTest::newRow("XWayland there: X11, placed at the lower right") << true << QString() << "xcb";
        QTest::newRow("no XWayland: native Wayland") << false << QString() << "wayland";
        QTest::newRow("the user's choice of platform stands") << true << "wayland"
                                                              << "wayland";
    }

    void platformInAWaylandSession()
    {
        QFETCH(bool, xwayland);
        QFETCH(QString, userPlatform);
        QFETCH(QString, expected);

        TempWorkDir dir;
        dir.writeFile("config.xml", noteConfig("30", "0", "0"));
        // What a Wayland session hands its programs.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston->runtimeDir());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), weston->waylandDisplay());
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (xwayland)
            environment.insert(QStringLiteral("DISPLAY"), weston->x11Display());
        if (!userPlatform.isEmpty())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), userPlatform);
        // A note on Wayland shows nothing X11 tools can see; libwayland's
        // trace of its requests is what tells that it has shown itself.
        const bool onWayland = expected == QLatin1String("wayland");
        if (onWayland)
            environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));

        QProcess plimsor;
        plimsor.setProcessEnvironment(environment);
        plimsor.setWorkingDirectory(dir.path());
        plimsor.setProcessChannelMode(
            onWayland ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        plimsor.start(plimsorPath(),
            { noteTitle, QStringLiteral("文章"), QStringLiteral("http://example.invalid/a"),
                QStringLiteral("57"), QStringLiteral("abc") });
        QVERIFY(plimsor.waitForStarted(waitBound));
        const auto stop = qScopeGuard([&plimsor] {
            plimsor.kill();
            plimsor.waitForFinished(waitBound);
        });

        QTRY_VERIFY_WITH_TIMEOUT(
            !loadedPlatform(plimsor).isEmpty() || plimsor.state() != QProcess::Running, waitBound);
        QCOMPARE(loadedPlatform(plimsor), expected);

        if (expected == QLatin1String("xcb")) {
            // The note asks for the place (of its client area) where its
            // frame ends at the screen's (1024 × 768) lower right. weston 10
            // tells X11 clients nothing of the frame it draws, so there the
            // client area's corner is asked for; newer weston names its frame
            // (with a shadow all round), and the note moves by its right and
            // bottom parts once it is known. Whether weston then honours the
            // place is a race in weston itself (the same hints land at the
            // corner one time and at the top left the next); X11 window
            // managers and the usual compositors' XWayland do honour it.
            QRect placed;
            QMargins frame;
            QRect wanted;
            QElapsedTimer waited;
            waited.start();
            do {
                QTest::qWait(100);
                placed = x11WindowWithTitle(weston->x11Display(), noteTitle);
                frame = x11FrameOf(weston->x11Display(), noteTitle);
                wanted = QRect(1024 - 327 - frame.right(), 768 - 100 - frame.bottom(), 327, 100);
            } while (placed != wanted && waited.elapsed() < waitBound);
            QVERIFY2(placed == wanted,
                qPrintable(
                    QStringLiteral("asked for %1,%2 %3x%4 with a frame of %5,%6,%7,%8 (left, top, right, "
                                   "bottom)")
                        .arg(placed.x())
                        .arg(placed.y())
                        .arg(placed.width())
                        .arg(placed.height())
                        .arg(frame.left())
                        .arg(frame.top())
                        .arg(frame.right())
                        .arg(frame.bottom())));
        } else {
            QByteArray requests;
            QTRY_VERIFY_WITH_TIMEOUT((requests += plimsor.readAllStandardError(), shownOnWayland(requests))
                    || plimsor.state() != QProcess::Running,
                waitBound);
            QVERIFY(plimsor.state() == QProcess::Running);
            QVERIFY(x11WindowWithTitle(weston->x11Display(), noteTitle).isEmpty());
        }
    }
};

QTEST_MAIN(TestNoteWayland)
#include "tst_notewayland.moc"
