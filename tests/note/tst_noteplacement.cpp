#include "note/noteplacement.h"

#include <QTest>

class TestNotePlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A 1920 × 1080 screen with a 40-pixel panel on one side and a note of
    // 335 × 129 with its frame. Only the work area's size counts, so a panel
    // at the top or left shifts the note by the panel's size.
    void cornerOfWorkArea_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QSize>("outerSize");
        QTest::addColumn<QPoint>("topLeft");

        const QSize note(335, 129);
        // clang-format off
        QTest::newRow("panel at the bottom: lower right corner of the work area")
            << QRect(0, 0, 1920, 1040) << note << QPoint(1585, 911);
        QTest::newRow("panel at the right: lower right corner of the work area")
            << QRect(0, 0, 1880, 1080) << note << QPoint(1545, 951);
        QTest::newRow("panel at the top: lower edge 40 above the screen's")
            << QRect(0, 40, 1920, 1040) << note << QPoint(1585, 911);
        QTest::newRow("panel at the left: right edge 40 left of the screen's")
            << QRect(40, 0, 1880, 1080) << note << QPoint(1545, 951);
        QTest::newRow("no panel: the screen's corner")
            << QRect(0, 0, 1280, 800) << QSize(327, 100) << QPoint(953, 700);
        QTest::newRow("work area smaller than the note: off the top left")
            << QRect(0, 0, 300, 90) << QSize(327, 100) << QPoint(-27, -10);
        // clang-format on
    }

    void cornerOfWorkArea()
    {
        QFETCH(QRect, workArea);
        QFETCH(QSize, outerSize);
        QFETCH(QPoint, topLeft);

        QCOMPARE(notePlacement(workArea, outerSize), topLeft);
        QCOMPARE(notePlacement(workArea, outerSize, 0), topLeft);
    }

    // The stack: columns of notes rising from the first place with a gap of
    // noteStackGap (6) between them, the next column to the left. Gaps are
    // written out so that a changed gap shows here.
    void stackedPlaces_data()
    {
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("place");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<int>("placesInWorkArea");

        // A note of 335 × 129: 7 rows fit above 911 (911 − 6 × 135 = 101),
        // 5 columns left of 1585 (1585 − 4 × 341 = 221).
        const QRect fullHd(0, 0, 1920, 1040);
        // Notes of 335 × 129 in 800 × 400 below a 100-pixel panel: the first
        // place's top is 271, a second row at 136, a third would be at 1,
        // above the work area's top edge; two columns (465, 124).
        const QRect panelAtTop(0, 100, 800, 400);
        // clang-format off
        QTest::newRow("second note directly above the first")
            << fullHd << 1 << QPoint(1585, 911 - 135) << 35;
        QTest::newRow("top row of the first column")
            << fullHd << 6 << QPoint(1585, 911 - 6 * 135) << 35;
        QTest::newRow("column full: second column, left of the first, at the bottom")
            << fullHd << 7 << QPoint(1585 - 341, 911) << 35;
        QTest::newRow("second column, second row")
            << fullHd << 8 << QPoint(1585 - 341, 911 - 135) << 35;
        QTest::newRow("panel at the top: no row reaches above the work area")
            << panelAtTop << 2 << QPoint(465 - 341, 271) << 4;
        QTest::newRow("every place taken: round to the first place again")
            << panelAtTop << 4 << QPoint(465, 271) << 4;
        QTest::newRow("work area too small for one note: a single place")
            << QRect(0, 0, 300, 90) << 3 << QPoint(-35, -39) << 1;
        QTest::newRow("room for one row only: places go left")
            << QRect(0, 0, 1024, 200) << 1 << QPoint(689 - 341, 71) << 3;
        // clang-format on
    }

    void stackedPlaces()
    {
        QFETCH(QRect, workArea);
        QFETCH(int, place);
        QFETCH(QPoint, topLeft);
        QFETCH(int, placesInWorkArea);

        const QSize note(335, 129);
        QCOMPARE(notePlacesInWorkArea(workArea, note), placesInWorkArea);
        const QPoint placed = notePlacement(workArea, note, place);
        QCOMPARE(placed, topLeft);
        // No place of the stack overlaps another, and each one lies in the
        // work area whenever the first one does.
        const QRect first(notePlacement(workArea, note), note);
        for (int other = 0; other < placesInWorkArea; ++other) {
            const QRect rect(notePlacement(workArea, note, other), note);
            if (other != place % placesInWorkArea)
                QVERIFY2(!rect.intersects(QRect(placed, note)), qPrintable(QString::number(other)));
            if (workArea.contains(first))
                QVERIFY(workArea.contains(rect));
        }
    }
};

QTEST_APPLESS_MAIN(TestNotePlacement)
#include "tst_noteplacement.moc"
