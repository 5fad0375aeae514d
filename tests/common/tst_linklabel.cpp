/*
 * Tests LinkLabel: which address it targets, what activating it hands to the web opener, and how
 * it looks and behaves under the mouse. initTestCase installs a single replacement opener for the
 * whole run; it records each address asked for in opened and answers with browserAccepts. init
 * clears both before every test, so no case sees an earlier one's calls. The click tests show the
 * label and wait until it is exposed, because they send real mouse events.
 */
#include "common/widgets/linklabel.h"
#include "common/widgets/webaddress.h"

#include <QTest>

class TestLinkLabel : public QObject {
    Q_OBJECT

    QList<QUrl> opened;
    // The fake opener's answer; a row that sets it false checks that a refused open leaves the
    // label unvisited.
    bool browserAccepts = true;

private Q_SLOTS:
    void initTestCase()
    {
        // The lambda captures this, and the QTEST_MAIN object outlives every test.
        setWebOpenerForTesting([this](const QUrl &address) {
            opened.append(address);
            return browserAccepts;
        });
    }

    void init()
    {
        opened.clear();
        browserAccepts = true;
    }

    // The URL unless it is blank once U+0000 … U+0020 are trimmed, else the
    // text; nothing when both are blank. The target itself is not trimmed.
    void target_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("target");

        // clang-format off
        QTest::newRow("URL wins over text") << "文章" << "http://example.invalid/a" << "http://example.invalid/a";
        QTest::newRow("URL kept untrimmed") << "文章" << " http://example.invalid/a\t" << " http://example.invalid/a\t";
        QTest::newRow("blank URL: the text") << "http://example.invalid/t" << " \t\r\n" << "http://example.invalid/t";
        QTest::newRow("empty URL: the text") << "文章" << "" << "文章";
        // Every character of both the text and the URL is at or below U+0020, so both are blank
        // and the target is empty.
        QTest::newRow("both blank: nothing") << " \x01" << " " << "";
        // U+3000 lies outside the trimmed range, so it counts as content and is used as the
        // target.
        QTest::newRow("ideographic space is not blank") << "" << QString(QChar(0x3000)) << QString(QChar(0x3000));
        // clang-format on
    }

    void target()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(QString, target);

        const LinkLabel label(text, url);
        QCOMPARE(label.target(), target);
    }

    void activate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("browserAccepts");
        QTest::addColumn<QString>("openedAddress"); // empty: the browser is not asked
        QTest::addColumn<bool>("visited");

        // clang-format off
        QTest::newRow("web address opened, visited")
            << "文章" << "http://example.invalid/a" << true << "http://example.invalid/a" << true;
        QTest::newRow("blank URL opens the text")
            << "https://example.invalid/t" << "  " << true << "https://example.invalid/t" << true;
        QTest::newRow("both blank: nothing happens") << "" << " " << true << "" << false;
        // The URL here is not blank, yet neither this row nor the next reaches the opener, and the
        // label stays unvisited.
        QTest::newRow("file address: not opened") << "文章" << "file:///etc/passwd" << true << "" << false;
        QTest::newRow("bare path: not opened") << "文章" << "/usr/bin/xterm" << true << "" << false;
        QTest::newRow("blank URL and a title that is no address: not opened")
            << "文章" << "" << true << "" << false;
        QTest::newRow("browser refuses: not visited")
            << "文章" << "http://example.invalid/a" << false << "http://example.invalid/a" << false;
        // clang-format on
    }

    void activate()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(bool, browserAccepts);
        QFETCH(QString, openedAddress);
        QFETCH(bool, visited);

        // Set before activating, so the opener answers with this row's value.
        this->browserAccepts = browserAccepts;
        LinkLabel label(text, url);
        QCOMPARE(label.activate(), visited);
        // The opener is expected to be called at most once, with exactly this address.
        QCOMPARE(opened, openedAddress.isEmpty() ? QList<QUrl> {} : QList<QUrl> { QUrl(openedAddress) });
        QCOMPARE(label.isVisited(), visited);
    }

    void clickOpensAndTurnsPurple()
    {
        LinkLabel label(QStringLiteral("文章"), QStringLiteral("http://example.invalid/a"));
        label.show();
        // Waiting for exposure makes sure the click below is delivered.
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const QColor unvisited = label.palette().color(QPalette::WindowText);
        // Before any click, the text colour matches the active highlight colour.
        QCOMPARE(unvisited, label.palette().color(QPalette::Active, QPalette::Highlight));
        QVERIFY(label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl> { QUrl("http://example.invalid/a") });
        QVERIFY(label.isVisited());
        // After the click the text turns purple and stays underlined.
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(128, 0, 128));
        QVERIFY(label.font().underline());
    }

    void otherButtonsDoNothing()
    {
        LinkLabel label(QStringLiteral("文章"), QStringLiteral("http://example.invalid/a"));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        // A right click opens nothing and leaves the label unvisited.
        QTest::mouseClick(&label, Qt::RightButton);
        QVERIFY(opened.isEmpty());
        QVERIFY(!label.isVisited());
    }
};

QTEST_MAIN(TestLinkLabel)
#include "tst_linklabel.moc"
