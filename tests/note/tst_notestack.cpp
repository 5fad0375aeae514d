// Several real notes at once under Xvfb and a window manager: they stand in a
// stack from the work area's lower right corner instead of covering one
// another, a killed note's place goes to the next note, and the stack follows
// the work area when it changes.

#include "tests/note/notefixtures.h"
#include "tests/note/x11notes.h"
#include "tests/support/desktopservices.h"
#include "tests/support/tempworkdir.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace x11notes;

namespace {

constexpr int waitBound = 20000;
constexpr int gap = 6;

QString titleOf(int note)
{
    return QStringLiteral("便笺%1").arg(note);
}

// The outer rectangle of the place in column `column` (0 at the right) and row
// `row` (0 at the bottom) of a stack whose first place ends at `corner`.
QRect placeRect(QPoint corner, QSize outer, int column, int row)
{
    const QPoint bottomRight(
        corner.x() - column * (outer.width() + gap), corner.y() - row * (outer.height() + gap));
    return QRect(bottomRight - QPoint(outer.width(), outer.height()), outer);
}

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

class TestNoteStack : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualX11Display> x11;
    std::unique_ptr<X11WindowManager> windowManager;
    QTemporaryDir runtime;
    std::unique_ptr<TempWorkDir> work;

    bool startDesktop(QSize screen)
    {
        x11 = std::make_unique<VirtualX11Display>(screen);
        if (!x11->isRunning()) {
            qWarning("%s", qPrintable(x11->error()));
            return false;
        }
        windowManager = std::make_unique<X11WindowManager>(x11->display());
        if (!windowManager->isRunning())
            qWarning("%s", qPrintable(windowManager->error()));
        return windowManager->isRunning();
    }

    std::unique_ptr<Note> startNote(int number)
    {
        return std::make_unique<Note>(x11->display(), runtime.path(), work->path(), titleOf(number));
    }

    // The note's place once the window manager has mapped and framed it and
    // it has settled (the same rectangle twice in a row).
    QRect settledRect(int number)
    {
        QRect last;
        QRect now;
        QDeadlineTimer deadline(waitBound);
        do {
            last = now;
            QTest::qWait(150);
            now = outerRectOfWindowTitled(x11->display(), titleOf(number));
        } while ((now.isNull() || now != last) && !deadline.hasExpired());
        return now;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(plimsorPath()), qPrintable(plimsorPath() + " is not built"));
        QVERIFY(runtime.isValid());
    }

    void init()
    {
        work = std::make_unique<TempWorkDir>();
        work->writeFile("config.xml", noteConfig("60", "0", "0"));
    }

    void cleanup()
    {
        windowManager.reset();
        x11.reset();
        work.reset();
    }

    // Three notes started at the same moment agree on three places; then the
    // middle one is killed (no chance to clean up) and a fourth note takes its
    // place rather than a new one.
    void notesStackAndAKilledNotesPlaceIsTaken_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QList<QPoint>>("places"); // column, row of the first three notes' places

        // 768 holds six notes of openbox's 121-pixel outer height in a column;
        // 300 only two, so the third note starts a column to the left.
        QTest::newRow("one column rising from the corner")
            << QSize(1024, 768) << QList<QPoint> { { 0, 0 }, { 0, 1 }, { 0, 2 } };
        QTest::newRow("column full: the next note starts a second column")
            << QSize(1024, 300) << QList<QPoint> { { 0, 0 }, { 0, 1 }, { 1, 0 } };
    }

    void notesStackAndAKilledNotesPlaceIsTaken()
    {
        QFETCH(QSize, screen);
        QFETCH(QList<QPoint>, places);
        QVERIFY(startDesktop(screen));

        std::vector<std::unique_ptr<Note>> notes;
        for (int number = 1; number <= 3; ++number)
            notes.push_back(startNote(number));
        QList<QRect> rects;
        for (int number = 1; number <= 3; ++number) {
            rects.append(settledRect(number));
            QVERIFY2(!rects.last().isNull(), qPrintable(titleOf(number) + " was not shown"));
        }

        // Which note won which place is a race; the places they hold are not.
        const QSize outer = rects.first().size();
        const QPoint corner(screen.width(), screen.height());
        QList<QRect> expected;
        for (const QPoint &place : places)
            expected.append(placeRect(corner, outer, place.x(), place.y()));
        for (const QRect &rect : rects)
            QVERIFY2(expected.contains(rect), qPrintable(describe(rect) + " is no place of the stack"));
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                QVERIFY2(!rects.at(a).intersects(rects.at(b)),
                    qPrintable(describe(rects.at(a)) + " overlaps " + describe(rects.at(b))));

        const int middle = int(rects.indexOf(expected.at(1)));
        notes.at(middle)->kill();
        notes.push_back(startNote(4));
        QCOMPARE(settledRect(4), expected.at(1));
    }

    // A panel appears at the bottom while notes are shown (the window manager
    // publishes a smaller work area): the notes move up with their places.
    void stackFollowsTheWorkArea()
    {
        QVERIFY(startDesktop(QSize(1024, 768)));
        const auto first = startNote(1);
        const QRect firstRect = settledRect(1);
        const auto second = startNote(2);
        const QRect secondRect = settledRect(2);
        QVERIFY(!firstRect.isNull() && !secondRect.isNull());
        QCOMPARE(secondRect, firstRect.translated(0, -(firstRect.height() + gap)));

        runTool(x11->display(), QStringLiteral("xprop"),
            { QStringLiteral("-root"), QStringLiteral("-format"), QStringLiteral("_NET_WORKAREA"),
                QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                QStringLiteral("0,0,1024,700") });
        QTRY_COMPARE_WITH_TIMEOUT(
            outerRectOfWindowTitled(x11->display(), titleOf(1)), firstRect.translated(0, -68), waitBound);
        QTRY_COMPARE_WITH_TIMEOUT(
            outerRectOfWindowTitled(x11->display(), titleOf(2)), secondRect.translated(0, -68), waitBound);
    }
};

QTEST_MAIN(TestNoteStack)
#include "tst_notestack.moc"
