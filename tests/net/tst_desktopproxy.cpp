// The desktop's proxy settings reach the client: GNOME's proxy keys, kept in a
// settings file of the test's own (GSettings' keyfile back end in a
// temporary XDG_CONFIG_HOME), read through libproxy as any GNOME program
// reads them. A program of its own, since libproxy reads the settings once,
// when the client first asks.

#include "net/httpclient.h"
#include "platform/core.h"
#include "tests/support/boundedcall.h"
#include "tests/support/loopbackproxy.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/scopedenv.h"
#include "tests/support/tempworkdir.h"
#include "tests/support/testcertificates.h"

#include <QtTest>

#include <optional>

class TestDesktopProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gnomeSettings_data();
    void gnomeSettings();

private:
    std::unique_ptr<TrustedTestAuthority> m_trust;
    std::unique_ptr<LoopbackProxy> m_proxy;
    std::unique_ptr<LoopbackServer> m_plainOrigin;
    std::unique_ptr<LoopbackServer> m_tlsOrigin;
    std::unique_ptr<TempWorkDir> m_home;
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
};

void TestDesktopProxy::initTestCase()
{
    m_trust = std::make_unique<TrustedTestAuthority>();
    m_proxy = std::make_unique<LoopbackProxy>();
    m_proxy->addName("feeds.proxied.test", "127.0.0.1");
    m_plainOrigin = std::make_unique<LoopbackServer>();
    m_tlsOrigin = tlsPeer(m_trust->certificates(), u"trusted");
    for (LoopbackServer *origin : { m_plainOrigin.get(), m_tlsOrigin.get() })
        origin->setHandler(
            [](const RecordedRequest &) { return Reply::ok("from the origin", "text/plain"); });

    // GNOME's keys as the settings panel writes them: a manual proxy for
    // http and https, loopback addresses exempted.
    m_home = std::make_unique<TempWorkDir>();
    const QByteArray port = QByteArray::number(m_proxy->port());
    m_home->makeFolder("glib-2.0");
    m_home->makeFolder("glib-2.0/settings");
    m_home->writeFile("glib-2.0/settings/keyfile",
        "[system/proxy]\nmode='manual'\nignore-hosts=['127.0.0.0/8']\n\n"
        "[system/proxy/http]\nhost='127.0.0.1'\nport="
            + port + "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + port + "\n");

    for (const char *name : { "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
             "no_proxy", "NO_PROXY", "PX_CONFIG_ORDER", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
        m_environment.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    // libproxy 0.5 knows GNOME by XDG_CURRENT_DESKTOP, 0.4 by DESKTOP_SESSION.
    m_environment.push_back(std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
    m_environment.push_back(std::make_unique<ScopedEnv>("DESKTOP_SESSION", "gnome"));
    m_environment.push_back(std::make_unique<ScopedEnv>("GSETTINGS_BACKEND", "keyfile"));
    m_environment.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", m_home->path().toUtf8()));

    const platform::DesktopProxyLookup lookup = platform::desktopProxiesFor(
        QUrl("http://feeds.proxied.test/"), std::chrono::steady_clock::now() + callBound);
    const auto *unanswered = std::get_if<platform::DesktopProxiesUnanswered>(&lookup);
    QVERIFY2(!unanswered, unanswered ? qPrintable(unanswered->reason) : "");
    const QStringList answer = std::get<QStringList>(lookup);
    if (answer.isEmpty() || answer == QStringList { "direct://" }) {
        QSKIP(qPrintable("libproxy did not read GNOME's settings (is libproxy1-plugin-gsettings installed on "
                         "Debian 12?); it answered: "
            + answer.join(u' ')));
    }
}

void TestDesktopProxy::gnomeSettings_data()
{
    QTest::addColumn<QString>("address"); // "{plain}", "{tls}": the origins' ports
    QTest::addColumn<QByteArray>("protocol"); // what the proxy saw; empty: it saw nothing
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("http goes to GNOME's http proxy in absolute form")
        << "http://feeds.proxied.test:{plain}/rss" << QByteArray("http")
        << QByteArray("answered by the proxy");
    QTest::newRow("https goes through GNOME's https proxy")
        << "https://localhost:{tls}/rss" << QByteArray("connect") << QByteArray("from the origin");
    QTest::newRow("an ignored host is reached directly")
        << "http://127.0.0.1:{plain}/rss" << QByteArray() << QByteArray("from the origin");
}

void TestDesktopProxy::gnomeSettings()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, body);

    address.replace("{plain}", QString::number(m_plainOrigin->port()));
    address.replace("{tls}", QString::number(m_tlsOrigin->port()));
    const qsizetype before = m_proxy->requests().size();
    HttpClient client;

    const auto result = boundedCall(client, [&] { return client.get(address); });

    QVERIFY2(result, "the call hung");
    QCOMPARE(bodyOf(*result), body);
    const QList<ProxiedRequest> seen = m_proxy->requests().mid(before);
    QCOMPARE(seen.size(), protocol.isEmpty() ? 0 : 1);
    if (!protocol.isEmpty())
        QCOMPARE(seen.at(0).protocol, protocol);
}

QTEST_GUILESS_MAIN(TestDesktopProxy)
#include "tst_desktopproxy.moc"
