// The real libproxy reading GNOME's automatic proxy settings, whose PAC
// script lies on a loopback server that accepts connections and says nothing
// on some of them. libproxy fetches the script under its factory's lock with
// no time-out, so one fetch stuck there would hold every later lookup. Ten
// requests, made one after the other by a program of its own (libproxy reads
// the settings once per process): none may wait on the stuck fetch, a
// bounded number of fetches may be left hanging, and the program must end at
// once although libproxy still hangs in it.

#include "net/desktopproxies.h"
#include "net/httpclient.h"
#include "platform/core.h"
#include "tests/support/boundedcall.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/tempworkdir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int requestCount = 10;
const QByteArray pacScript = "function FindProxyForURL(url, host) { return \"DIRECT\"; }";
const QByteArray originBody = "from the origin";

// The test's environment with GNOME's settings from configHome, read through
// the keyfile back end, and none of the variables that would decide before
// the desktop is asked (the suite sets no_proxy=*).
QProcessEnvironment gnomeEnvironment(const QString &configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name :
        { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
            "NO_PROXY", "PX_CONFIG_ORDER", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
        environment.remove(QString::fromLatin1(name));
    // libproxy 0.5 knows GNOME by XDG_CURRENT_DESKTOP, 0.4 by DESKTOP_SESSION.
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    environment.insert("DESKTOP_SESSION", "gnome");
    environment.insert("GSETTINGS_BACKEND", "keyfile");
    environment.insert("XDG_CONFIG_HOME", configHome);
    return environment;
}

// Everything the program writes until it says it is returning from main, or
// until it ends or the bound passes.
QByteArray outputUntilReturning(QProcess &program, std::chrono::milliseconds bound)
{
    QByteArray output;
    const QDeadlineTimer deadline(bound);
    while (
        !output.contains("returning\n") && program.state() == QProcess::Running && !deadline.hasExpired()) {
        program.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        output += program.readAllStandardOutput();
    }
    return output + program.readAllStandardOutput();
}

} // namespace

class TestDesktopPac : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void silentPacServer_data();
    void silentPacServer();
};

void TestDesktopPac::silentPacServer_data()
{
    QTest::addColumn<int>("silentConnections"); // the PAC server's first connections that get no answer
    QTest::addColumn<QByteArrayList>("outcomes"); // what each request's body or failure holds
    // PAC fetches left on silent connections at the end, at most (a libproxy
    // made just before the program ended may not have begun its fetch).
    QTest::addColumn<int>("mostHanging");

    const QByteArray noAnswer
        = "gave no answer within " + QByteArray::number(qint64(desktopProxyLookupLimit.count())) + " s";
    const QByteArray capped = "libproxy hangs on " + QByteArray::number(platform::maxDesktopProxyInstances)
        + " earlier questions";

    QByteArrayList recovers { noAnswer };
    while (recovers.size() < requestCount)
        recovers += originBody;
    QTest::newRow("a fetch left hanging is passed over, the fetch anew is answered") << 1 << recovers << 1;

    QByteArrayList neverAnswered;
    while (neverAnswered.size() < platform::maxDesktopProxyInstances)
        neverAnswered += noAnswer;
    while (neverAnswered.size() < requestCount)
        neverAnswered += capped;
    QTest::newRow("a server that never answers leaves a bounded number hanging, all fail closed")
        << requestCount << neverAnswered << platform::maxDesktopProxyInstances;
}

void TestDesktopPac::silentPacServer()
{
    QFETCH(int, silentConnections);
    QFETCH(QByteArrayList, outcomes);
    QFETCH(int, mostHanging);

    LoopbackServer pacServer;
    pacServer.setHandler([silentConnections](const RecordedRequest &request) {
        if (request.path() == "/proxy.pac" && request.connection <= silentConnections)
            return Reply::neverAnswer();
        return Reply::ok(pacScript, "application/x-ns-proxy-autoconfig");
    });
    LoopbackServer origin;
    origin.setHandler([](const RecordedRequest &) { return Reply::ok(originBody, "text/plain"); });
    // GNOME's keys for an automatic configuration, loopback addresses not
    // exempted (GNOME exempts them unless told otherwise).
    const TempWorkDir settings;
    settings.makeFolder("glib-2.0");
    settings.makeFolder("glib-2.0/settings");
    settings.writeFile("glib-2.0/settings/keyfile",
        "[system/proxy]\nmode='auto'\nautoconfig-url='" + pacServer.url("/proxy.pac").toUtf8()
            + "'\nignore-hosts=@as []\n");

    QProcess requests;
    requests.setProcessEnvironment(gnomeEnvironment(settings.path()));
    requests.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    requests.start(
        qEnvironmentVariable("CORVANE_PAC_REQUESTS"), { origin.url("/feed"), QString::number(requestCount) });
    QVERIFY2(requests.waitForStarted(), qPrintable(requests.errorString()));
    // Bounds against a hang of the test only: every request ends within the
    // lookup limit, and a program that queued them all on the stuck fetch
    // would still be done within this.
    const QByteArray output
        = outputUntilReturning(requests, requestCount * (desktopProxyLookupLimit + callBound));
    QVERIFY2(output.endsWith("returning\n"), output);
    // libproxy's fetch on the silent connection still hangs in the program.
    QVERIFY2(requests.state() == QProcess::NotRunning
            || requests.waitForFinished(static_cast<int>(std::chrono::milliseconds(callBound).count())),
        "the program did not end while libproxy hung in it");
    QCOMPARE(requests.exitStatus(), QProcess::NormalExit);
    QCOMPARE(requests.exitCode(), 0);

    const QList<RecordedRequest> fetches = pacServer.requests();
    if (fetches.isEmpty())
        QSKIP("libproxy did not fetch the PAC script GNOME's settings name (is libproxy1-plugin-gsettings "
              "installed on Debian 12?)");

    QByteArrayList lines = output.split('\n');
    lines.removeAll("returning");
    lines.removeAll("");
    QCOMPARE(lines.size(), outcomes.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray outcome = lines.at(i).mid(lines.at(i).indexOf('\t') + 1);
        qInfo("request %lld: %s ms, %s", static_cast<long long>(i + 1),
            lines.at(i).split('\t').first().constData(), outcome.constData());
        QVERIFY2(outcome.contains(outcomes.at(i)),
            qPrintable(u"request %1: %2"_s.arg(i + 1).arg(QString::fromUtf8(outcome))));
    }

    // A fetch of our own, answered, proves that the server has taken every
    // connection the program made before it.
    HttpClient probe;
    const auto probed = boundedCall(probe, [&] { return probe.get(pacServer.url("/probe")); });
    QVERIFY2(probed, "the probe hung");
    QCOMPARE(bodyOf(*probed), pacScript);
    const auto hanging = static_cast<int>(
        std::ranges::count_if(pacServer.requests(), [silentConnections](const RecordedRequest &fetch) {
            return fetch.path() == "/proxy.pac" && fetch.connection <= silentConnections;
        }));
    QVERIFY2(hanging >= 1 && hanging <= mostHanging, qPrintable(u"%1 fetches hang"_s.arg(hanging)));
}

QTEST_GUILESS_MAIN(TestDesktopPac)
#include "tst_desktoppac.moc"
