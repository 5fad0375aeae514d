#include "noteplacement.h"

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
    }
};

QTEST_APPLESS_MAIN(TestNotePlacement)
#include "tst_noteplacement.moc"
