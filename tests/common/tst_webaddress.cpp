/*
 * Replaces the desktop's opener with a recorder through setWebOpenerForTesting, then checks which
 * targets openWebAddress hands on and that its result follows the opener's answer. init empties
 * the record before each row.
 */
#include "common/widgets/webaddress.h"

#include <QTest>

class TestWebAddress : public QObject {
    Q_OBJECT

    QList<QUrl> opened;

private Q_SLOTS:
    void initTestCase()
    {
        setWebOpenerForTesting([this](const QUrl &address) {
            opened.append(address);
            return true;
        });
    }

    void init() { opened.clear(); }

    // Only web addresses reach the desktop; anything it would open as a file
    // or a program is refused before it gets there.
    void onlyWebAddressesAreHandedOn_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("handedOn");

        // clang-format off
        QTest::newRow("http address") << "http://example.invalid/a?b=1" << true;
        // Only http and https addresses with a host are handed on, and the scheme is matched
        // whatever its case.
        QTest::newRow("https address") << "https://example.invalid/" << true;
        QTest::newRow("scheme in capitals") << "HTTP://example.invalid/a" << true;
        QTest::newRow("file address") << "file:///etc/passwd" << false;
        QTest::newRow("absolute path") << "/usr/bin/xterm" << false;
        QTest::newRow("relative path") << "exclude/57.txt" << false;
        QTest::newRow("Windows path") << "C:\\Windows\\notepad.exe" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mail address") << "mailto:someone@example.invalid" << false;
        QTest::newRow("ftp address") << "ftp://example.invalid/file" << false;
        // The scheme alone is not enough: an http address with no host is refused.
        QTest::newRow("http without a host") << "http:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        // clang-format on
    }

    void onlyWebAddressesAreHandedOn()
    {
        QFETCH(QString, target);
        QFETCH(bool, handedOn);

        QCOMPARE(openWebAddress(target), handedOn);
        // A refused target must never reach the opener.
        QCOMPARE(opened.size(), handedOn ? 1 : 0);
        // Both sides are lowered, since QUrl lowers the scheme it was given in capitals.
        if (handedOn)
            QCOMPARE(opened.first().toString(QUrl::FullyDecoded).toLower(), target.toLower());
    }

    void refusalByTheDesktopIsReported()
    {
        // An opener that answers false must make openWebAddress report false.
        setWebOpenerForTesting([](const QUrl &) { return false; });
        QVERIFY(!openWebAddress("http://example.invalid/a"));
        // Puts the recorder back so that later tests still record.
        initTestCase();
    }
};

QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
