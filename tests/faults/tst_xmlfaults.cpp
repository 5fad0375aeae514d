// Hostile XML wherever the program reads XML: a service answer, a blog's feed
// and config.xml (through the main window's loader and the note's reader).
// Entity expansion must be refused or bounded, external entities must never
// be fetched (a local file's text never shows up anywhere, a local server
// sees no connection), and 100 000 levels of nesting must not bring the
// program down. Each document fails the way its reader fails on any bad input.

#include "tests/faults/xmlattacks.h"
#include "tests/support/hangguard.h"
#include "tests/support/workerrun.h"

#include "common/core/configxmlnames.h"
#include "common/core/notesettings.h"
#include "common/core/xmldocument.h"
#include "main/engine/configfile.h"

#include <QtTest>

using namespace std::chrono_literals;
namespace S = StatusText;

namespace {

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const QString secretMarker = QStringLiteral("SECRET-7f3c-MARKER");
constexpr auto parseBound = 20s;

QByteArray serviceAnswerWith(const XmlAttack &attack)
{
    const QByteArray blog = "<blog><name>" + attack.value
        + "</name><id>57</id><domain>d</domain>"
          "<language>cn</language><encode>utf-8</encode><rss_url>http://127.0.0.1:9/</rss_url></blog>";
    return declaration + attack.doctype("result") + "<result>" + attack.wrapped(blog) + "</result>";
}

// Deep nesting comes after a valid item, so that only the depth can refuse it.
QByteArray feedWithAttack(const XmlAttack &attack)
{
    const QByteArray channel = "<channel><item><title>" + attack.value + "</title><link>http://blog.example/"
        + attack.value + "</link></item>" + attack.wrapped({}) + "</channel>";
    return declaration + attack.doctype("rss") + "<rss version=\"2.0\">" + channel + "</rss>";
}

QByteArray configWithAttack(const XmlAttack &attack)
{
    const QByteArray filter = "<filter><item>" + attack.value + "</item></filter>";
    return declaration + attack.doctype("config") + "<config auto_close=\"0\" close_interval=\""
        + attack.value + "\" auto_visit=\"0\" request_interval=\"1\" language=\"0\">" + attack.wrapped(filter)
        + "</config>";
}

// Everything the working folder holds, as text, so that a leaked marker in a
// state file shows.
QString allFileText(const TempWorkDir &dir)
{
    QString text;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace

class TestXmlFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void hostileDocument_data();
    void inAServiceAnswer_data() { hostileDocument_data(); }
    void inAServiceAnswer();
    void inAFeed_data() { hostileDocument_data(); }
    void inAFeed();
    void inConfigXmlAsTheWindowLoadsIt_data() { hostileDocument_data(); }
    void inConfigXmlAsTheWindowLoadsIt();
    void inConfigXmlAsTheNoteReadsIt_data() { hostileDocument_data(); }
    void inConfigXmlAsTheNoteReadsIt();

private:
    // Where an external entity could lead: a file with a marker text and a
    // server that must never be contacted.
    std::unique_ptr<QTemporaryDir> m_secretDir;
    std::unique_ptr<LoopbackServer> m_bait;
};

void TestXmlFaults::init()
{
    m_secretDir = std::make_unique<QTemporaryDir>();
    QFile secret(m_secretDir->filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(secretMarker.toUtf8());
    secret.close();
    QFile secretDtd(m_secretDir->filePath("secret.dtd"));
    QVERIFY(secretDtd.open(QIODevice::WriteOnly));
    secretDtd.write("<!ENTITY leak \"" + secretMarker.toUtf8() + "\">");
    secretDtd.close();
    m_bait = std::make_unique<LoopbackServer>();
    m_bait->setHandler(
        [](const RecordedRequest &) { return Reply::ok(secretMarker.toUtf8(), "text/plain"); });
}

void TestXmlFaults::cleanup()
{
    // A connection of the test's own: the server accepts connections in the
    // order they came, so once it has answered this one, a connection the
    // reader opened before would have been counted.
    QProcess curl;
    curl.start("curl", { "--silent", "--output", "/dev/null", "--max-time", "30", m_bait->url("/after") });
    QVERIFY(curl.waitForFinished(40000));
    QCOMPARE(curl.exitCode(), 0);
    QCOMPARE(m_bait->connectionCount(), 1);
    m_bait.reset();
    m_secretDir.reset();
}

// The paths and the server are known only once init() has run, so the rows
// name the target and the test builds the attack.
void TestXmlFaults::hostileDocument_data()
{
    // refused: the document must not be read at all. The reader of config.xml
    // and of the answers refuses every entity declaration; the feed reader
    // bounds what internal entities expand to and leaves an external entity
    // unresolved (its text is simply missing). An external DTD subset is
    // never fetched and changes nothing, so that document reads normally.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refusedAsAnswerOrConfig");
    QTest::addColumn<bool>("refusedAsFeed");
    QTest::newRow("billion laughs") << "billion laughs" << true << true;
    QTest::newRow("quadratic blow-up") << "quadratic" << true << true;
    QTest::newRow("external entity: a local file") << "file entity" << true << false;
    QTest::newRow("external entity: /etc/passwd") << "passwd entity" << true << false;
    QTest::newRow("external entity: a local HTTP server") << "http entity" << true << false;
    QTest::newRow("external parameter entity: a local file") << "file parameter entity" << true << false;
    QTest::newRow("external parameter entity: a local HTTP server")
        << "http parameter entity" << true << false;
    QTest::newRow("external DTD subset on a local HTTP server") << "http subset" << false << false;
    QTest::newRow("100 000 levels of nesting") << "deep" << true << true;
}

namespace {

XmlAttack attackOfKind(
    const QString &kind, const QString &secretFile, const QString &secretDtd, const LoopbackServer &bait)
{
    const QByteArray fileUrl = QUrl::fromLocalFile(secretFile).toEncoded();
    const QByteArray dtdUrl = QUrl::fromLocalFile(secretDtd).toEncoded();
    const QByteArray httpUrl = bait.url("/secret.dtd").toUtf8();
    if (kind == "billion laughs")
        return XmlAttacks::billionLaughs();
    if (kind == "quadratic")
        return XmlAttacks::quadraticBlowup();
    if (kind == "file entity")
        return XmlAttacks::externalEntity(fileUrl);
    if (kind == "passwd entity")
        return XmlAttacks::externalEntity("file:///etc/passwd");
    if (kind == "http entity")
        return XmlAttacks::externalEntity(httpUrl);
    if (kind == "file parameter entity")
        return XmlAttacks::externalParameterEntity(dtdUrl);
    if (kind == "http parameter entity")
        return XmlAttacks::externalParameterEntity(httpUrl);
    if (kind == "http subset")
        return XmlAttacks::externalSubset(httpUrl);
    return XmlAttacks::deepNesting();
}

bool leaks(const QString &text)
{
    return text.contains(secretMarker) || text.contains(QStringLiteral("root:x:0:0"));
}

} // namespace

void TestXmlFaults::inAServiceAnswer()
{
    QFETCH(QString, kind);
    QFETCH(bool, refusedAsAnswerOrConfig);
    const XmlAttack attack = attackOfKind(
        kind, m_secretDir->filePath("secret.txt"), m_secretDir->filePath("secret.dtd"), *m_bait);
    WorkerRun run(1);
    run.service.setReplies({ Reply::ok(serviceAnswerWith(attack)) });

    QVERIFY2(run.run(), "the worker did not finish reading the answer");
    const QStringList lines = run.host.lines();
    QVERIFY(!leaks(lines.join('\n')));
    QVERIFY(!leaks(allFileText(run.dir)));
    QVERIFY(run.launcher.notes().isEmpty());
    if (refusedAsAnswerOrConfig) {
        QCOMPARE(lines,
            QStringList({ S::enterWorker, S::serviceUnreadable,
                WorkerRun::retryLineAt(std::chrono::minutes(1)), S::exitWorker }));
        QCOMPARE(run.dir.readFile("position.txt"), QByteArray("10"));
    } else {
        // The blog is taken as sent; its feed address leads nowhere.
        QCOMPARE(lines,
            QStringList({ S::enterWorker, S::blogPrefix + "5", S::readingFeed, S::feedDownloadFailed,
                S::pausing, S::exitWorker }));
        QCOMPARE(run.dir.readFile("position.txt"), QByteArray("57"));
    }
}

void TestXmlFaults::inAFeed()
{
    QFETCH(QString, kind);
    QFETCH(bool, refusedAsFeed);
    const XmlAttack attack = attackOfKind(
        kind, m_secretDir->filePath("secret.txt"), m_secretDir->filePath("secret.dtd"), *m_bait);
    WorkerRun run(1);
    const QByteArray answer = blogAnswer("b", "57", run.service.url("/feed"));
    const QByteArray feed = feedWithAttack(attack);
    run.service.setHandler([answer, feed](const RecordedRequest &request) {
        return request.path() == "/corvane/main.php" ? Reply::ok(answer)
                                                     : Reply::ok(feed, "application/rss+xml");
    });

    QVERIFY2(run.run(), "the worker did not finish reading the feed");
    const QStringList lines = run.host.lines();
    QVERIFY(!leaks(allFileText(run.dir)));
    QCOMPARE(run.dir.readFile("position.txt"), QByteArray("57"));
    if (refusedAsFeed) {
        QCOMPARE(lines,
            QStringList({ S::enterWorker, S::blogPrefix + "b", S::readingFeed, S::feedParseFailed, S::pausing,
                S::exitWorker }));
        QVERIFY(run.launcher.notes().isEmpty());
        QVERIFY(!run.dir.exists("url/57.txt"));
        return;
    }
    QCOMPARE(lines,
        QStringList({ S::enterWorker, S::blogPrefix + "b", S::readingFeed, S::startingNote, S::pausing,
            S::exitWorker }));
    QCOMPARE(run.launcher.notes().size(), 1);
    const QStringList note = run.launcher.notes().at(0);
    QVERIFY(!leaks(note.join('\n')));
    QVERIFY2(note.at(2).startsWith("http://blog.example/"), qPrintable(note.at(2)));
}

void TestXmlFaults::inConfigXmlAsTheWindowLoadsIt()
{
    QFETCH(QString, kind);
    QFETCH(bool, refusedAsAnswerOrConfig);
    const XmlAttack attack = attackOfKind(
        kind, m_secretDir->filePath("secret.txt"), m_secretDir->filePath("secret.dtd"), *m_bait);
    TempWorkDir dir;
    dir.writeFile("config.xml", configWithAttack(attack));

    ConfigLoad load;
    {
        const HangGuard guard("loadConfig", parseBound);
        load = loadConfig(ConfigXml::fileName);
    }

    QVERIFY(!leaks(load.errorMessage.value_or(QString())));
    QVERIFY(!leaks(load.closeIntervalText.value_or(QString())));
    QVERIFY(!leaks(load.filterLines.join('\n')));
    if (refusedAsAnswerOrConfig) {
        QVERIFY(load.errorMessage.has_value());
        QVERIFY(!load.errorMessage->isEmpty());
        QVERIFY(!load.closeIntervalText.has_value()); // a refused file sets no control
    } else {
        QCOMPARE(load.errorMessage, std::optional<QString>());
        QCOMPARE(load.closeIntervalText, std::optional<QString>("5"));
        QCOMPARE(load.filterLines, QStringList { "5" });
    }
}

void TestXmlFaults::inConfigXmlAsTheNoteReadsIt()
{
    QFETCH(QString, kind);
    QFETCH(bool, refusedAsAnswerOrConfig);
    const XmlAttack attack = attackOfKind(
        kind, m_secretDir->filePath("secret.txt"), m_secretDir->filePath("secret.dtd"), *m_bait);
    TempWorkDir dir;
    dir.writeFile("config.xml", configWithAttack(attack));

    std::optional<QString> failure;
    NoteSettings settings;
    try {
        const HangGuard guard("readNoteSettings", parseBound);
        settings = readNoteSettings(ConfigXml::fileName);
    } catch (const XmlReadError &error) {
        failure = error.message();
    }

    if (refusedAsAnswerOrConfig) {
        QVERIFY(failure.has_value());
        QVERIFY(!failure->isEmpty());
        QVERIFY(!leaks(*failure));
    } else {
        QCOMPARE(failure, std::optional<QString>());
        QCOMPARE(settings.closeIntervalMs, 5000);
        QVERIFY(!settings.autoClose);
    }
}

QTEST_GUILESS_MAIN(TestXmlFaults)
#include "tst_xmlfaults.moc"
