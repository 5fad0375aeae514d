// Which addresses share an origin (a kept connection, a Retry-After hold, a
// redirected form post), however the address spells it, and the forms an
// origin is written in.

#include "net/httpaddress.h"
#include "net/numericaddress.h"
#include "net/origin.h"

#include <QtTest>

class TestOrigin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameOrigin_data();
    void sameOrigin();
    void writtenForms_data();
    void writtenForms();
    void numericHosts_data();
    void numericHosts();
};

void TestOrigin::sameOrigin_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");

    QTest::newRow("http's default port, written or not") << "http://blog.example/a"
                                                         << "http://blog.example:80/b" << true;
    QTest::newRow("https's default port, written or not") << "https://blog.example/a"
                                                          << "https://blog.example:443/b" << true;
    QTest::newRow("https's port under http is another origin") << "http://blog.example:443/a"
                                                               << "https://blog.example/a" << false;
    QTest::newRow("the same host and port over http and https") << "http://blog.example:8080/a"
                                                                << "https://blog.example:8080/a" << false;
    QTest::newRow("scheme and host in any case") << "HTTP://Blog.EXAMPLE/a"
                                                 << "http://blog.example/a" << true;
    QTest::newRow("user info is no part of it") << "http://u:p@blog.example/a"
                                                << "http://blog.example/a" << true;
    QTest::newRow("another port") << "http://blog.example:8080/a"
                                  << "http://blog.example/a" << false;
    QTest::newRow("a subdomain is another host") << "http://www.blog.example/a"
                                                 << "http://blog.example/a" << false;
    QTest::newRow("an IPv6 address spelled two ways") << "http://[0:0::1]/a"
                                                      << "http://[::1]:80/b" << true;
    QTest::newRow("an international name and its ASCII form")
        << QStringLiteral("http://b\u00fccher.example/a") << "http://xn--bcher-kva.example/a" << true;
}

void TestOrigin::sameOrigin()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);

    const std::optional<HttpAddress> a = readHttpAddress(first);
    const std::optional<HttpAddress> b = readHttpAddress(second);
    QVERIFY(a && b);
    QCOMPARE(a->origin == b->origin, same);
    QCOMPARE(a->origin.text() == b->origin.text(), same);
}

void TestOrigin::writtenForms_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("hostAndPort");
    QTest::addColumn<QByteArray>("host"); // as the resolver and the certificate check take it

    QTest::newRow("the default port written out")
        << "http://Blog.Example/feed" << QByteArray("http://blog.example:80") << QByteArray("blog.example:80")
        << QByteArray("blog.example");
    QTest::newRow("IPv6 in brackets, but not for the resolver")
        << "https://[2001:DB8::1]:8443/feed" << QByteArray("https://[2001:db8::1]:8443")
        << QByteArray("[2001:db8::1]:8443") << QByteArray("2001:db8::1");
    QTest::newRow("an international name in its ASCII form")
        << QStringLiteral("https://B\u00fccher.example/") << QByteArray("https://xn--bcher-kva.example:443")
        << QByteArray("xn--bcher-kva.example:443") << QByteArray("xn--bcher-kva.example");
}

void TestOrigin::writtenForms()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, hostAndPort);
    QFETCH(QByteArray, host);

    const std::optional<HttpAddress> read = readHttpAddress(address);
    QVERIFY(read);
    QCOMPARE(read->origin.text(), text);
    QCOMPARE(read->origin.hostAndPort(), hostAndPort);
    QCOMPARE(read->origin.host, host);
    // The desktop's proxy answers are kept by the origin of a QUrl.
    QCOMPARE(Origin::of(QUrl(address)), read->origin);
}

void TestOrigin::numericHosts_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("IPv4") << QByteArray("192.0.2.1") << true;
    QTest::newRow("IPv6, as an origin keeps it") << QByteArray("2001:db8::1") << true;
    QTest::newRow("a name") << QByteArray("blog.example") << false;
    QTest::newRow("a name that starts like an address") << QByteArray("192.0.2.1.nip.example") << false;
    QTest::newRow("numbers out of range") << QByteArray("300.0.2.1") << false;
}

void TestOrigin::numericHosts()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, numeric);
    QCOMPARE(numericAddress(host).has_value(), numeric);
}

QTEST_GUILESS_MAIN(TestOrigin)
#include "tst_origin.moc"
