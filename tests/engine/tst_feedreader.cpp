// The feed reader against a real server on 127.0.0.1: which element gives the
// title and link, what makes a feed unreadable (bytes, namespaces,
// well-formedness, entities), every way a download fails, and the real-world
// feeds of the shared corpora.

#include "feedreader.h"
#include "net/httpclient.h"
#include "loopbackserver.h"
#include "testcertificates.h"
#include "textrules.h"

#include <QtTest>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace std::chrono_literals;

namespace {

// Every read runs under this bound; the client's own waits are longer, so a
// hang shows as a failed check instead of a stuck test.
constexpr auto callBound = 20s;

const QString kParseFailed = QStringLiteral("FeedParseFailed");
const QString kDownloadFailed = QStringLiteral("FeedDownloadFailed");

QString article(const QString &title, const QString &link)
{
    return title + QStringLiteral(" | ") + link;
}

QString describe(const std::optional<FeedReadResult> &result)
{
    if (!result)
        return QStringLiteral("<no answer within the bound>");
    if (const auto *found = std::get_if<LatestArticle>(&*result))
        return article(found->title, found->link);
    return std::holds_alternative<FeedParseFailed>(*result) ? kParseFailed : kDownloadFailed;
}

QByteArray withPort(QByteArray text, quint16 port)
{
    return text.replace("{port}", QByteArray::number(port));
}

QByteArray item(const QByteArray &title, const QByteArray &link)
{
    return "<item><title>" + title + "</title><link>" + link + "</link>"
           "<description>text</description></item>\n";
}

QByteArray rss(const QByteArray &items,
               const QByteArray &declaration = R"(<?xml version="1.0" encoding="utf-8"?>)")
{
    return declaration + "\n<rss version=\"2.0\"><channel>\n<title>Blog</title>"
           "<link>http://blog.example/</link>\n" + items + "</channel></rss>\n";
}

const QByteArray threeItems = item("First", "http://blog.example/1") + item("Second", "http://blog.example/2")
    + item("Third", "http://blog.example/3");

QByteArray billionLaughs()
{
    QByteArray dtd = "<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        dtd += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += "&lol" + QByteArray::number(level - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE rss [" + dtd + "]>\n"
           "<rss><channel>" + item("&lol9;", "http://blog.example/1") + "</channel></rss>";
}

// Each reference stays under the per-entity limit; together they would be
// gigabytes of text.
QByteArray quadraticBlowUp()
{
    QByteArray title;
    for (int i = 0; i < 200'000; ++i)
        title += "&big;";
    return "<!DOCTYPE rss [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>\n"
           "<rss><channel>" + item(title, "http://blog.example/1") + "</channel></rss>";
}

} // namespace

class TestFeedReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstArticle_data();
    void firstArticle();
    void externalEntitiesAreNeverFetched();
    void downloadFailures_data();
    void downloadFailures();
    void bodyOverTheCapFails();
    void redirectToPlainHttpFeed();
    void addressesAsBrowsersReadThem_data();
    void addressesAsBrowsersReadThem();
    void httpsFeeds_data();
    void httpsFeeds();
    void corpusFeeds();

private:
    // nullopt when the read did not finish within callBound.
    std::optional<FeedReadResult> read(const QString &address);

    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<HttpClient> client_;
    // Made before the first client, so that every client trusts it.
    TrustedTestAuthority trust_;
};

void TestFeedReader::init()
{
    server_ = std::make_unique<LoopbackServer>();
    client_ = std::make_unique<HttpClient>();
    HttpLimits limits;
    limits.connectTimeout = 10min;
    limits.idleTimeout = 10min;
    limits.feedDeadline = 10min;
    client_->setLimits(limits);
}

void TestFeedReader::cleanup()
{
    client_.reset();
    server_.reset();
}

std::optional<FeedReadResult> TestFeedReader::read(const QString &address)
{
    auto future = std::async(std::launch::async, [this, address] {
        FeedReader reader(*client_);
        return reader.ReadLatestArticle(address);
    });
    if (future.wait_for(callBound) == std::future_status::ready)
        return future.get();
    client_->abort();
    future.wait();
    return std::nullopt;
}

void TestFeedReader::firstArticle_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    const QByteArray utf8Xml = "text/xml; charset=utf-8";
    const QString first = article("First", "http://blog.example/1");

    QTest::newRow("three items give the first") << rss(threeItems) << utf8Xml << first;
    QTest::newRow("blanks and line breaks around the fields go, inside stay")
        << rss(item(" \r\n\t Two  words\n ", "\n  http://blog.example/1  ")) << utf8Xml
        << article("Two  words", "http://blog.example/1");
    QTest::newRow("only U+0000..U+0020 count as blanks")
        << rss(item("\xC2\xA0\xE3\x80\x80" "Wide\xE3\x80\x80", "http://blog.example/1")) << utf8Xml
        << article(QStringLiteral("\u00A0\u3000Wide\u3000"), "http://blog.example/1");
    QTest::newRow("CDATA title") << rss(item("<![CDATA[ <b>Bold</b> & more ]]>", "http://blog.example/1"))
                                 << utf8Xml << article("<b>Bold</b> & more", "http://blog.example/1");
    QTest::newRow("escaped ampersand and character references")
        << rss(item("Tom &amp; Jerry &#x4E2D;&#25991;", "http://blog.example/?a=1&amp;b=2")) << utf8Xml
        << article(QStringLiteral("Tom & Jerry 中文"), "http://blog.example/?a=1&b=2");
    QTest::newRow("text of child elements counts, comments do not")
        << rss(item("A<b>B</b><!-- no -->C<?pi no?>D", "http://blog.example/1")) << utf8Xml
        << article("ABCD", "http://blog.example/1");
    QTest::newRow("empty link element is an empty link")
        << rss(item("First", "") + item("Second", "http://blog.example/2")) << utf8Xml << article("First", "");
    QTest::newRow("title only in a later item")
        << rss("<item><link>http://blog.example/1</link></item>\n" + item("Second", "http://blog.example/2"))
        << utf8Xml << article("Second", "http://blog.example/1");
    QTest::newRow("deeper title or item does not match")
        << rss("<item><media><title>Deep</title></media><link>http://blog.example/1</link></item>"
               "<group><item><title>Grouped</title></item></group>"
               + item("Second", "http://blog.example/2"))
        << utf8Xml << article("Second", "http://blog.example/1");
    QTest::newRow("first in document order over all channels")
        << QByteArray("<rss><channel><item><link>http://blog.example/1</link></item>"
                      "<item><title>Late in first channel</title></item></channel>"
                      "<channel>" + item("Second channel", "http://blog.example/2") + "</channel></rss>")
        << utf8Xml << article("Late in first channel", "http://blog.example/1");
    QTest::newRow("document element name is not tested")
        << QByteArray("<anything><channel>" + threeItems + "</channel></anything>") << utf8Xml << first;
    QTest::newRow("items outside a channel") << QByteArray("<rss>" + threeItems + "</rss>") << utf8Xml << kParseFailed;
    QTest::newRow("no link anywhere")
        << rss("<item><title>First</title></item>") << utf8Xml << kParseFailed;

    // Bytes and encodings.
    QTest::newRow("gb2312 declaration, ASCII bytes")
        << rss(threeItems, R"(<?xml version="1.0" encoding="gb2312"?>)") << utf8Xml << first;
    QTest::newRow("gb2312 declaration, gb2312 bytes")
        << rss(item("\xD6\xD0\xCE\xC4", "http://blog.example/1"), R"(<?xml version="1.0" encoding="gb2312"?>)")
        << QByteArray("text/xml; charset=gb2312") << kParseFailed;
    QTest::newRow("declared ISO-8859-1 is read as UTF-8")
        << rss(item("中文标题", "http://blog.example/1"), R"(<?xml version="1.0" encoding="ISO-8859-1"?>)")
        << utf8Xml << article(QStringLiteral("中文标题"), "http://blog.example/1");
    QTest::newRow("declared UTF-16 is read as UTF-8")
        << rss(item("中文标题", "http://blog.example/1"), R"(<?xml version="1.0" encoding="UTF-16"?>)")
        << utf8Xml << article(QStringLiteral("中文标题"), "http://blog.example/1");
    QTest::newRow("unknown encoding name in the declaration")
        << rss(threeItems, R"(<?xml version="1.0" encoding="x-no-such-code-page"?>)") << utf8Xml << first;
    QTest::newRow("charset of the answer plays no part")
        << rss(item("中文标题", "http://blog.example/1")) << QByteArray("text/xml; charset=gb2312")
        << article(QStringLiteral("中文标题"), "http://blog.example/1");
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + rss(threeItems) << utf8Xml << first;
    QTest::newRow("overlong form late in the body")
        << rss(threeItems + "<!-- \xC0\xAF -->") << utf8Xml << kParseFailed;
    QTest::newRow("encoded surrogate") << rss(item("\xED\xA0\x80", "x")) << utf8Xml << kParseFailed;
    QTest::newRow("sequence cut short at the very end") << rss(threeItems) + "\xE4\xB8" << utf8Xml << kParseFailed;
    QTest::newRow("empty body") << QByteArray() << utf8Xml << kParseFailed;

    // Namespaces.
    QTest::newRow("Atom")
        << QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><feed xmlns="http://www.w3.org/2005/Atom">)"
                      "<title>Blog</title><entry><title>First</title>"
                      R"(<link href="http://blog.example/1"/></entry></feed>)")
        << utf8Xml << kParseFailed;
    QTest::newRow("RSS 1.0")
        << QByteArray(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/">)"
                      R"(<channel rdf:about="http://blog.example/"><title>Blog</title></channel>)"
                      R"(<item rdf:about="http://blog.example/1"><title>First</title>)"
                      "<link>http://blog.example/1</link></item></rdf:RDF>")
        << utf8Xml << kParseFailed;
    QTest::newRow("RSS 2.0 in a default namespace")
        << QByteArray(R"(<rss xmlns="http://blog.example/ns"><channel>)" + threeItems + "</channel></rss>")
        << utf8Xml << kParseFailed;
    QTest::newRow("default namespace undone on the channel")
        << QByteArray(R"(<rss xmlns="http://blog.example/ns"><channel xmlns="">)" + threeItems + "</channel></rss>")
        << utf8Xml << first;
    QTest::newRow("prefixed elements never match")
        << QByteArray(R"(<rss xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">)"
                      "<channel><item><dc:title>Prefixed</dc:title><atom:link>http://atom.example/</atom:link>"
                      "<title>First</title><link>http://blog.example/1</link></item></channel></rss>")
        << utf8Xml << first;
    QTest::newRow("undeclared prefix")
        << rss("<item><dc:title>x</dc:title><title>First</title><link>http://blog.example/1</link></item>")
        << utf8Xml << kParseFailed;

    // Well-formedness.
    QTest::newRow("feed cut off after its first item")
        << rss(threeItems).left(rss(threeItems).indexOf("<item><title>Second")) << utf8Xml << kParseFailed;
    QTest::newRow("blank line before the XML declaration")
        << "\n" + rss(threeItems) << utf8Xml << kParseFailed;
    QTest::newRow("bare ampersand") << rss(item("Tom & Jerry", "http://blog.example/1")) << utf8Xml
                                    << kParseFailed;

    // Document type declarations and entities.
    QTest::newRow("internal entity expands")
        << QByteArray("<!DOCTYPE rss [<!ENTITY brand \"Corvane &#38;#38; Co\">]>" + rss(item("&brand; news", "x"), ""))
        << utf8Xml << article("Corvane & Co news", "x");
    QTest::newRow("internal entity used throughout a large feed")
        << QByteArray("<!DOCTYPE rss [<!ENTITY e \"abcd\">]>\n<rss><channel><item><title>&e;</title>"
                      "<link>x</link><description>" + QByteArray(400'000 * 3, 'x').replace("xxx", "&e;")
                      + "</description></item></channel></rss>")
        << utf8Xml << article("abcd", "x");
    QTest::newRow("undefined entity, document type defined elsewhere")
        << rss(item("a&nbsp;b", "http://blog.example/1"),
               R"(<?xml version="1.0"?><!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" )"
               R"("http://my.netscape.com/publish/formats/rss-0.91.dtd">)")
        << utf8Xml << kParseFailed;
    QTest::newRow("undefined entity, no document type") << rss(item("a&nbsp;b", "x")) << utf8Xml << kParseFailed;
    QTest::newRow("billion laughs") << billionLaughs() << utf8Xml << kParseFailed;
    QTest::newRow("quadratic blow-up") << quadraticBlowUp() << utf8Xml << kParseFailed;
    QTest::newRow("blow-up in the attributes of an empty document element")
        << QByteArray("<!DOCTYPE rss [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>\n<rss a=\""
                      + QByteArray("&big;").repeated(400) + "\"/>")
        << utf8Xml << kParseFailed;
}

void TestFeedReader::firstArticle()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    server_->setRoutes({{"/feed.xml", Reply::ok(body, contentType)}});

    QCOMPARE(describe(read(server_->url("/feed.xml"))), expected);
}

void TestFeedReader::externalEntitiesAreNeverFetched()
{
    const QByteArray feed = withPort(
        "<!DOCTYPE rss [<!ENTITY remote SYSTEM \"http://127.0.0.1:{port}/secret.txt\">]>"
        "<rss><channel><item><title>a&remote;b</title><link>http://blog.example/1</link></item></channel></rss>",
        server_->port());
    server_->setRoutes({{"/feed.xml", Reply::ok(feed)}, {"/secret.txt", Reply::ok("SECRET", "text/plain")}});

    const QString outcome = describe(read(server_->url("/feed.xml")));

    QVERIFY2(!outcome.contains(QStringLiteral("SECRET")), qPrintable(outcome));
    QCOMPARE(server_->requests().size(), 1);
    QCOMPARE(server_->requests().at(0).path(), QByteArray("/feed.xml"));
}

void TestFeedReader::downloadFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<Reply>("reply");

    const QByteArray feed = rss(threeItems);
    const Reply fine = Reply::ok(feed);
    QTest::newRow("404 with a feed as its body") << "http://127.0.0.1:{port}/feed.xml"
                                                 << Reply::response(404, feed, {{"Content-Type", "text/xml"}});
    QTest::newRow("500") << "http://127.0.0.1:{port}/feed.xml" << Reply::response(500, feed);
    QTest::newRow("connection closed mid-body") << "http://127.0.0.1:{port}/feed.xml" << Reply::closeMidBody();
    QTest::newRow("address of blanks only") << " \t\r\n " << fine;
    QTest::newRow("address with a blank in the host") << "http://127.0. 0.1:{port}/feed.xml" << fine;
    QTest::newRow("relative address") << "/feed.xml" << fine;
    QTest::newRow("empty address") << "" << fine;
}

void TestFeedReader::downloadFailures()
{
    QFETCH(QString, address);
    QFETCH(Reply, reply);
    reply.bytes = withPort(reply.bytes, server_->port());
    server_->setRoutes({{"/feed.xml", reply}});

    QCOMPARE(describe(read(QString::fromUtf8(withPort(address.toUtf8(), server_->port())))), kDownloadFailed);
}

void TestFeedReader::bodyOverTheCapFails()
{
    HttpLimits limits = client_->limits();
    limits.maxFeedBodyBytes = 4096;
    client_->setLimits(limits);
    const QByteArray small = rss(threeItems);
    const QByteArray large = rss(threeItems + QByteArray(8192, ' '));
    server_->setRoutes({{"/small.xml", Reply::ok(small)}, {"/large.xml", Reply::ok(large)}});

    QCOMPARE(describe(read(server_->url("/small.xml"))), article("First", "http://blog.example/1"));
    QCOMPARE(describe(read(server_->url("/large.xml"))), kDownloadFailed);
}

void TestFeedReader::redirectToPlainHttpFeed()
{
    server_->setRoutes({{"/old.xml", Reply::redirect("/feed.xml")}, {"/feed.xml", Reply::ok(rss(threeItems))}});

    QCOMPARE(describe(read(server_->url("/old.xml"))), article("First", "http://blog.example/1"));
    QCOMPARE(server_->requests().size(), 2);
    QCOMPARE(server_->requests().at(1).path(), QByteArray("/feed.xml"));
}

// The service writes rss_url by hand: blanks around it (an element on its
// own indented line) and characters that may not stand in an address no
// longer cost the blog its every round.
void TestFeedReader::addressesAsBrowsersReadThem_data()
{
    QTest::addColumn<QString>("address"); // "{host}" stands for 127.0.0.1:<port>
    QTest::addColumn<QByteArray>("target"); // what the server is asked for

    QTest::newRow("on its own indented line")
        << "\n      http://{host}/feed.xml\n    " << QByteArray("/feed.xml");
    QTest::newRow("blank, bar, braces, caret inside")
        << "http://{host}/my feed|{x}^.xml" << QByteArray("/my%20feed%7C%7Bx%7D%5E.xml");
    QTest::newRow("stray percent sign") << "http://{host}/feed.xml?100%" << QByteArray("/feed.xml?100%25");
    QTest::newRow("escapes exactly as written")
        << "http://{host}/%E4%b8%ad/%41.xml" << QByteArray("/%E4%b8%ad/%41.xml");
}

void TestFeedReader::addressesAsBrowsersReadThem()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, target);
    const QByteArray feed = rss(threeItems);
    server_->setHandler([feed, target](const RecordedRequest &request) {
        return request.target == target ? Reply::ok(feed)
                                        : Reply::response(404, "asked for " + request.target);
    });

    QCOMPARE(describe(read(address.replace("{host}", QString::fromLatin1(server_->hostAndPort())))),
        article("First", "http://blog.example/1"));
}

void TestFeedReader::httpsFeeds_data()
{
    QTest::addColumn<QString>("certificate"); // of the https server
    QTest::addColumn<bool>("viaPlainRedirect"); // the address is http and redirects to https
    QTest::addColumn<QString>("expected");

    const QString first = article("First", "http://blog.example/1");
    QTest::newRow("trusted") << "trusted" << false << first;
    QTest::newRow("http address redirecting to https") << "trusted" << true << first;
    QTest::newRow("certificate for another name") << "otherName" << false << kDownloadFailed;
    QTest::newRow("expired certificate") << "expired" << false << kDownloadFailed;
    QTest::newRow("self-signed certificate") << "selfSigned" << false << kDownloadFailed;
    QTest::newRow("redirect to an untrusted https server") << "selfSigned" << true << kDownloadFailed;
}

void TestFeedReader::httpsFeeds()
{
    QFETCH(QString, certificate);
    QFETCH(bool, viaPlainRedirect);
    QFETCH(QString, expected);
    const TestCertificates &certificates = trust_.certificates();
    const QStringList names { "DNS:localhost", "IP:127.0.0.1" };
    const TlsIdentity identity = certificate == "trusted" ? certificates.issue(names)
        : certificate == "otherName"                      ? certificates.issue({ "DNS:feeds.example" })
        : certificate == "expired" ? certificates.issue(names, TestCertificates::Validity::Expired)
                                   : certificates.selfSigned(names);
    LoopbackServer secure(identity);
    secure.setRoutes({ { "/feed.xml", Reply::ok(rss(threeItems)) } });
    const QString secureFeed = QStringLiteral("https://localhost:%1/feed.xml").arg(secure.port());
    server_->setRoutes({ { "/old.xml", Reply::redirect(secureFeed.toUtf8(), 301) } });

    QCOMPARE(describe(read(viaPlainRedirect ? server_->url("/old.xml") : secureFeed)), expected);
    QCOMPARE(secure.requests().size(), expected == kDownloadFailed ? 0 : 1);
}

// Every real-world feed gives an article or a parse failure, never a download
// failure (the server serves each one whole) and never a crash or a hang; a
// few whose outcome follows plainly from the rules are pinned.
void TestFeedReader::corpusFeeds()
{
    QString root = qEnvironmentVariable("CORVANE_CORPORA_DIR");
    if (root.isEmpty())
        root = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/../shared/corpora");
    if (!QFileInfo(root).isDir())
        QSKIP("no corpora directory");

    const std::map<QString, QString> pinned = {
        // A later item's title: the first items have none.
        {"scriptingNews.rss", article("Subscribable feed lists give power to users",
                                      "http://scripting.com/2017/06/26.html#a080605")},
        // Starts with a byte-order mark.
        {"donthitsave.xml", article("Skipping Around", "https://donthitsave.com/comic/2019/05/24/skipping-around")},
        // An empty title is no failure.
        {"manton.rss", article("", "http://www.manton.org/2015/09/3071.html")},
        // Declared ISO-8859-1, but every byte is ASCII.
        {"heraldsun.rss", article("The First Item", "http://www.oreilly.com/example/001.html")},
        // A processing instruction first, a line break closing the title.
        {"phpxml.rss", article(QStringLiteral("Serdar Gözübüyük scheidsrechter bij FC Twente - FC Utrecht"),
                               "https://www.fcutrecht.net/nieuws/serdar-g-z-b-y-k-scheidsrechter-bij-fc-twente-fc-utrecht~8805")},
        {"kc0011.rss", kParseFailed},        // gb2312 bytes
        {"uolNoticias.rss", kParseFailed},   // ISO-8859-1 bytes, no declaration
        {"encoding.rss", kParseFailed},      // ISO-8859-1 bytes, declared
        {"DaringFireball.rss", kParseFailed}, // Atom despite its name
        {"heise.atom", kParseFailed},
        {"bio.rdf", kParseFailed},           // RSS 1.0
        {"itunes-keywords-array.rss", kParseFailed}, // blank line before the declaration
        {"DaringFireball.json", kParseFailed},
    };

    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    std::set<QString> pinnedSeen;
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        server_->setRoutes({{"/feed", Reply::ok(file.readAll())}});

        const std::optional<FeedReadResult> result = read(server_->url("/feed"));

        QVERIFY2(result, qPrintable(path + QStringLiteral(": no answer within the bound")));
        QVERIFY2(!std::holds_alternative<FeedDownloadFailed>(*result), qPrintable(path));
        if (const auto *found = std::get_if<LatestArticle>(&*result)) {
            QVERIFY2(trimBlanks(found->title) == found->title, qPrintable(path));
            QVERIFY2(trimBlanks(found->link) == found->link, qPrintable(path));
        }
        const QString name = QFileInfo(path).fileName();
        if (const auto expected = pinned.find(name); expected != pinned.end()) {
            QVERIFY2(describe(result) == expected->second,
                     qPrintable(name + QStringLiteral(": ") + describe(result)));
            pinnedSeen.insert(name);
        }
        ++checked;
    }
    QVERIFY(checked > 0);
    for (const auto &[name, outcome] : pinned)
        QVERIFY2(pinnedSeen.count(name), qPrintable(name + QStringLiteral(" is missing from the corpora")));
}

QTEST_GUILESS_MAIN(TestFeedReader)
#include "tst_feedreader.moc"
