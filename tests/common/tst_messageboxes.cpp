/*
 * Records every message box through setBoxReporterForTesting instead of showing it, then checks
 * the kind, caption and text that showErrorBox and showMessageBox pass on. The reporter is
 * installed once for the whole run, and init empties the record before each test and each data
 * row, so every check sees only the boxes it caused.
 */
#include "common/widgets/messageboxes.h"

#include <QTest>

namespace {

// One recorded call to the reporter, compared field by field by the tests.
struct ShownBox {
    BoxKind kind;
    QString caption;
    QString text;
};

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

    QList<ShownBox> boxes;

private Q_SLOTS:
    void initTestCase()
    {
        // Capturing this is enough: the test object, and with it boxes, lives for the whole run.
        setBoxReporterForTesting([this](BoxKind kind, const QString &caption, const QString &text) {
            boxes.append({ kind, caption, text });
        });
    }

    void init() { boxes.clear(); }

    // A full stop follows when the last character's code is above the full
    // stop's (U+002E).
    void errorBoxFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        // clang-format off
        QTest::newRow("letter") << "Cannot open file" << "Cannot open file.";
        // The digit 3 is U+0033, above U+002E, so the full stop is added.
        QTest::newRow("digit") << "Line: 3" << "Line: 3.";
        // Characters past Latin are above U+002E too, so even full-width punctuation gets the full
        // stop.
        QTest::newRow("Chinese text") << "配置文件不存在" << "配置文件不存在.";
        QTest::newRow("full-width exclamation mark is above U+002E") << "失败！" << "失败！.";
        QTest::newRow("slash is above U+002E") << "path a/" << "path a/.";
        // A full stop is equal to U+002E, not above it, so no second one is added.
        QTest::newRow("already a full stop") << "Done." << "Done.";
        QTest::newRow("ellipsis") << "Wait..." << "Wait...";
        QTest::newRow("exclamation mark is below U+002E") << "Failed!" << "Failed!";
        QTest::newRow("closing parenthesis is below U+002E") << "(none)" << "(none)";
        QTest::newRow("hyphen is below U+002E") << "a-" << "a-";
        // A line break is U+000A, below U+002E, so nothing is added.
        QTest::newRow("line break at the end") << "first line\n" << "first line\n";
        // With no last character there is nothing to compare, and the text stays empty.
        QTest::newRow("empty message") << "" << "";
        // clang-format on
    }

    void errorBoxFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);

        showErrorBox(nullptr, message);
        // A size of exactly 1 shows that one call makes one box.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, BoxKind::Error);
        QCOMPARE(boxes.first().text, shown);
    }

    void plainBoxKeepsItsText()
    {
        // A plain box adds no full stop, even though this text ends in a character above U+002E.
        showMessageBox(nullptr, QStringLiteral("保存成功啦！"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().kind, BoxKind::Plain);
        QCOMPARE(boxes.first().text, QStringLiteral("保存成功啦！"));
    }

    // This test program is common_MessageBoxes: the first character stays as
    // it is, the rest is lowered, the extension (if any) goes.
    void captionIsTheProgramTitle()
    {
        // Both kinds of box must give the same caption.
        showErrorBox(nullptr, QStringLiteral("x"));
        showMessageBox(nullptr, QStringLiteral("y"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0).caption, QStringLiteral("common_messageboxes"));
        QCOMPARE(boxes.at(1).caption, QStringLiteral("common_messageboxes"));
    }
};

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
