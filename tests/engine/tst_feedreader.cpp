// The feed reader against a real server on 127.0.0.1: which element gives the
// title and link, what makes a feed unreadable (bytes, namespaces,
// well-formedness, entities), every way a download fails, and the real-world
// feeds of the shared corpora.

#include "common/base/textrules.h"
#include "main/engine/feedreader.h"
#include "net/httpclient.h"
#include "tests/support/boundedcall.h"
#include "tests/support/compressedbody.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/testcertificates.h"

#include <QtTest>

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace std::chrono_literals;

namespace {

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
    return "<item><title>" + title + "</title><link>" + link
        + "</link>"
          "<description>text</description></item>\n";
}

QByteArray rss(
    const QByteArray &items, const QByteArray &declaration = R"(<?xml version="1.0" encoding="utf-8"?>)")
{
    return declaration
        + "\n<rss version=\"2.0\"><channel>\n<title>Blog</title>"
          "<link>http://blog.example/</link>\n"
        + items + "</channel></rss>\n";
}

const QByteArray threeItems = item("First", "http://blog.example/1") + item("Second", "http://blog.example/2")
    + item("Third", "http://blog.example/3");

// UTF-8 text in UTF-16 of the given byte order, without a mark.
QByteArray utf16(const QByteArray &utf8, QSysInfo::Endian order)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += order == QSysInfo::BigEndian ? high : low;
        bytes += order == QSysInfo::BigEndian ? low : high;
    }
    return bytes;
}

QByteArray brotli(const QByteArray &data)
{
    size_t size = BrotliEncoderMaxCompressedSize(size_t(data.size()));
    QByteArray out(qsizetype(size), '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
            size_t(data.size()), reinterpret_cast<const uint8_t *>(data.constData()), &size,
            reinterpret_cast<uint8_t *>(out.data())))
        qFatal("BrotliEncoderCompress");
    out.truncate(qsizetype(size));
    return out;
}

QByteArray billionLaughs()
{
    QByteArray dtd = "<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        dtd += "<!ENTITY lol" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += "&lol" + QByteArray::number(level - 1) + ";";
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE rss [" + dtd
        + "]>\n"
          "<rss><channel>"
        + item("&lol9;", "http://blog.example/1") + "</channel></rss>";
}

// Each reference stays under the per-entity limit; together they would be
// gigabytes of text.
QByteArray quadraticBlowUp()
{
    QByteArray title;
    for (int i = 0; i < 200'000; ++i)
        title += "&big;";
    return "<!DOCTYPE rss [<!ENTITY big \"" + QByteArray(4000, 'x')
        + "\">]>\n"
          "<rss><channel>"
        + item(title, "http://blog.example/1") + "</channel></rss>";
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
    void blogEncodingWhenTheFeedNamesNone_data();
    void blogEncodingWhenTheFeedNamesNone();
    void contentCodings_data();
    void contentCodings();
    void relativeLinksResolveAgainstTheFinalAddress();
    void redirectToPlainHttpFeed();
    void addressesAsBrowsersReadThem_data();
    void addressesAsBrowsersReadThem();
    void httpsFeeds_data();
    void httpsFeeds();
    void corpusFeeds();

private:
    // nullopt when the read did not finish within callBound.
    std::optional<FeedReadResult> read(const QString &address, const QString &encode = {});

    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<HttpClient> client_;
    // Made before the first client, so that every client trusts it.
    TrustedTestAuthority trust_;
};

void TestFeedReader::init()
{
    server_ = std::make_unique<LoopbackServer>();
    client_ = std::make_unique<HttpClient>();
    HttpLimits limits = patientLimits();
    limits.feedDeadline = 10min;
    client_->setLimits(limits);
}

void TestFeedReader::cleanup()
{
    client_.reset();
    server_.reset();
}

std::optional<FeedReadResult> TestFeedReader::read(const QString &address, const QString &encode)
{
    return boundedCall(*client_, [this, address, encode] {
        FeedReader reader(*client_);
        return reader.ReadLatestArticle(address, encode);
    });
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
        << rss(item("\xC2\xA0\xE3\x80\x80"
                    "Wide\xE3\x80\x80",
               "http://blog.example/1"))
        << utf8Xml << article(QStringLiteral("\u00A0\u3000Wide\u3000"), "http://blog.example/1");
    QTest::newRow("CDATA title") << rss(item("<![CDATA[ <b>Bold</b> & more ]]>", "http://blog.example/1"))
                                 << utf8Xml << article("<b>Bold</b> & more", "http://blog.example/1");
    QTest::newRow("escaped ampersand and character references")
        << rss(item("Tom &amp; Jerry &#x4E2D;&#25991;", "http://blog.example/?a=1&amp;b=2")) << utf8Xml
        << article(QStringLiteral("Tom & Jerry 中文"), "http://blog.example/?a=1&b=2");
    QTest::newRow("text of child elements counts, comments do not")
        << rss(item("A<b>B</b><!-- no -->C<?pi no?>D", "http://blog.example/1")) << utf8Xml
        << article("ABCD", "http://blog.example/1");
    QTest::newRow("an empty link element is no link: the next item's")
        << rss(item("First", "") + item("Second", "http://blog.example/2")) << utf8Xml
        << article("Second", "http://blog.example/2");
    QTest::newRow("a later item's title is never the linked item's")
        << rss("<item><link>http://blog.example/1</link></item>\n" + item("Second", "http://blog.example/2"))
        << utf8Xml << article("http://blog.example/1", "http://blog.example/1");
    QTest::newRow("deeper title or item does not match")
        << rss("<item><media><title>Deep</title></media><link>http://blog.example/1</link></item>"
               "<group><item><title>Grouped</title></item></group>"
               + item("Second", "http://blog.example/2"))
        << utf8Xml << article("http://blog.example/1", "http://blog.example/1");
    QTest::newRow("first in document order over all channels")
        << QByteArray("<rss><channel><item><link>http://blog.example/1</link></item>"
                      "<item><title>Late in first channel</title></item></channel>"
                      "<channel>"
               + item("Second channel", "http://blog.example/2") + "</channel></rss>")
        << utf8Xml << article("http://blog.example/1", "http://blog.example/1");
    QTest::newRow("document element name is not tested")
        << QByteArray("<anything><channel>" + threeItems + "</channel></anything>") << utf8Xml << first;
    QTest::newRow("items outside a channel")
        << QByteArray("<rss>" + threeItems + "</rss>") << utf8Xml << kParseFailed;
    QTest::newRow("no link anywhere") << rss("<item><title>First</title></item>") << utf8Xml << kParseFailed;

    // Bytes and encodings.
    QTest::newRow("gb2312 declaration, ASCII bytes")
        << rss(threeItems, R"(<?xml version="1.0" encoding="gb2312"?>)") << utf8Xml << first;
    QTest::newRow("UTF-8 bytes under a declared ISO-8859-1 stay UTF-8")
        << rss(item("中文标题", "http://blog.example/1"), R"(<?xml version="1.0" encoding="ISO-8859-1"?>)")
        << utf8Xml << article(QStringLiteral("中文标题"), "http://blog.example/1");
    QTest::newRow("declared UTF-16 is read as UTF-8")
        << rss(item("中文标题", "http://blog.example/1"), R"(<?xml version="1.0" encoding="UTF-16"?>)")
        << utf8Xml << article(QStringLiteral("中文标题"), "http://blog.example/1");
    QTest::newRow("unknown encoding name on ASCII bytes")
        << rss(threeItems, R"(<?xml version="1.0" encoding="x-no-such-code-page"?>)")
        << QByteArray("text/xml; charset=x-nor-this") << first;
    QTest::newRow("UTF-8 bytes under a gb2312 charset stay UTF-8")
        << rss(item("中文标题", "http://blog.example/1")) << QByteArray("text/xml; charset=gb2312")
        << article(QStringLiteral("中文标题"), "http://blog.example/1");
    // Code pages: a byte-order mark, then the answer's charset, then the
    // declaration; gb2312 and gbk read as GB18030.
    const auto declared
        = [](const char *name) { return QByteArray(R"(<?xml version="1.0" encoding=")") + name + R"("?>)"; };
    const QByteArray zhongWen = "\xD6\xD0\xCE\xC4"; // 中文 in GB2312, GBK and GB18030
    const QString chinese = article(QStringLiteral("中文"), "http://blog.example/1");
    QTest::newRow("GB2312 by declaration") << rss(item(zhongWen, "http://blog.example/1"), declared("gb2312"))
                                           << QByteArray("text/xml") << chinese;
    QTest::newRow("GBK by the answer's charset, no declaration")
        << rss(item(zhongWen, "http://blog.example/1"), "")
        << QByteArray("application/rss+xml; charset=\"GBK\"") << chinese;
    QTest::newRow("gb2312 label on a character only GBK has")
        << rss(item("\x81\x40", "http://blog.example/1"), declared("gb2312")) << QByteArray("text/xml")
        << article(QStringLiteral("丂"), "http://blog.example/1");
    QTest::newRow("Big5 by declaration")
        << rss(item("\xA4\xA4\xA4\xE5", "http://blog.example/1"), declared("big5")) << QByteArray("text/xml")
        << chinese;
    QTest::newRow("Shift_JIS by the answer's charset")
        << rss(item("\x93\xFA\x96\x7B", "http://blog.example/1"), declared("utf-8"))
        << QByteArray("text/xml; charset=Shift_JIS")
        << article(QStringLiteral("日本"), "http://blog.example/1");
    QTest::newRow("EUC-KR by declaration") << rss(item("\xC7\xD1\xB1\xB9", "http://blog.example/1"),
        declared("euc-kr")) << QByteArray() << article(QStringLiteral("한국"), "http://blog.example/1");
    QTest::newRow("KOI8-R by declaration") << rss(item("\xF0\xD2\xC9\xD7\xC5\xD4", "http://blog.example/1"),
        declared("KOI8-R")) << utf8Xml << article(QStringLiteral("Привет"), "http://blog.example/1");
    QTest::newRow("windows-1252 by the answer's charset")
        << rss(item("Caf\xE9 \x93quoted\x94", "http://blog.example/1"), declared("iso-8859-1"))
        << QByteArray("text/xml;charset=windows-1252")
        << article(QStringLiteral("Café “quoted”"), "http://blog.example/1");
    QTest::newRow("answer's charset wrong, the declaration decodes")
        << rss(item(zhongWen, "http://blog.example/1"), declared("gbk")) << utf8Xml << chinese;
    QTest::newRow("declaration that lies: utf-8 on GB bytes") << rss(item(zhongWen, "http://blog.example/1"),
        declared("utf-8")) << QByteArray("text/xml") << kParseFailed;
    // Browsers read us-ascii as windows-1252, where every one of these bytes
    // is a letter: the wrong label gives the wrong letters, as it does there.
    QTest::newRow("declaration that lies: us-ascii on GB bytes is windows-1252")
        << rss(item(zhongWen, "http://blog.example/1"), declared("us-ascii")) << QByteArray("text/xml")
        << article(QStringLiteral("ÖÐÎÄ"), "http://blog.example/1");
    QTest::newRow("declaration that lies: UTF-16 on GB bytes") << rss(item(zhongWen, "http://blog.example/1"),
        declared("utf-16")) << QByteArray("text/xml") << kParseFailed;
    QTest::newRow("unknown encoding name on GB bytes")
        << rss(item(zhongWen, "http://blog.example/1"), declared("x-no-such-code-page"))
        << QByteArray("text/xml; charset=x-nor-this") << kParseFailed;
    QTest::newRow("a name that would make the conversion lenient")
        << rss(item(zhongWen + "\xFF", "http://blog.example/1"), declared("gb2312//IGNORE"))
        << QByteArray("text/xml") << kParseFailed;
    QTest::newRow("GB bytes cut short at the very end")
        << rss(threeItems, declared("gb18030")) + "\xD6" << QByteArray("text/xml") << kParseFailed;
    QTest::newRow("GB bytes with neither label")
        << rss(item(zhongWen, "http://blog.example/1"), "") << QByteArray("text/xml") << kParseFailed;
    QTest::newRow("UTF-16LE with a byte-order mark") << "\xFF\xFE"
            + utf16(rss(item("中文", "http://blog.example/1"), declared("utf-16")), QSysInfo::LittleEndian)
                                                     << QByteArray("text/xml; charset=utf-8") << chinese;
    QTest::newRow("UTF-16BE without a mark, by its first bytes")
        << utf16(rss(item("中文", "http://blog.example/1"), declared("utf-16")), QSysInfo::BigEndian)
        << QByteArray("text/xml") << chinese;
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + rss(threeItems) << utf8Xml << first;
    QTest::newRow("overlong form late in the body")
        << rss(threeItems + "<!-- \xC0\xAF -->") << utf8Xml << kParseFailed;
    QTest::newRow("encoded surrogate") << rss(item("\xED\xA0\x80", "x")) << utf8Xml << kParseFailed;
    QTest::newRow("sequence cut short at the very end")
        << rss(threeItems) + "\xE4\xB8" << utf8Xml << kParseFailed;
    QTest::newRow("empty body") << QByteArray() << utf8Xml << kParseFailed;

    // Namespaces.
    QTest::newRow("RSS 2.0 in a default namespace")
        << QByteArray(R"(<rss xmlns="http://blog.example/ns"><channel>)" + threeItems + "</channel></rss>")
        << utf8Xml << first;
    QTest::newRow("default namespace undone on the channel") << QByteArray(
        R"(<rss xmlns="http://blog.example/ns"><channel xmlns="">)" + threeItems + "</channel></rss>")
                                                             << utf8Xml << first;
    QTest::newRow("prefixed elements never match") << QByteArray(
        R"(<rss xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">)"
        "<channel><item><dc:title>Prefixed</dc:title><atom:link>http://atom.example/</atom:link>"
        "<title>First</title><link>http://blog.example/1</link></item></channel></rss>")
                                                   << utf8Xml << first;
    QTest::newRow("undeclared prefix")
        << rss("<item><dc:title>x</dc:title><title>First</title><link>http://blog.example/1</link></item>")
        << utf8Xml << kParseFailed;

    // Well-formedness.
    QTest::newRow("feed cut off after its first item")
        << rss(threeItems).left(rss(threeItems).indexOf("<item><title>Second")) << utf8Xml << kParseFailed;
    QTest::newRow("blank line before the XML declaration") << "\n" + rss(threeItems) << utf8Xml << first;
    QTest::newRow("blanks and a byte-order mark before the XML declaration")
        << " \r\n\xEF\xBB\xBF" + rss(threeItems) << utf8Xml << first;
    QTest::newRow("text before the XML declaration") << "ok\n" + rss(threeItems) << utf8Xml << kParseFailed;
    QTest::newRow("bare ampersand") << rss(item("Tom & Jerry", "http://blog.example/1")) << utf8Xml
                                    << kParseFailed;

    // Document type declarations and entities.
    QTest::newRow("internal entity expands")
        << QByteArray("<!DOCTYPE rss [<!ENTITY brand \"Corvane &#38;#38; Co\">]>"
               + rss(item("&brand; news", "http://blog.example/1"), ""))
        << utf8Xml << article("Corvane & Co news", "http://blog.example/1");
    QTest::newRow("internal entity used throughout a large feed")
        << QByteArray("<!DOCTYPE rss [<!ENTITY e \"abcd\">]>\n<rss><channel><item><title>&e;</title>"
                      "<link>http://blog.example/1</link><description>"
               + QByteArray(400'000 * 3, 'x').replace("xxx", "&e;") + "</description></item></channel></rss>")
        << utf8Xml << article("abcd", "http://blog.example/1");
    // RSS 0.91's document type is known without fetching it: its entities
    // are the Latin-1 ones of HTML.
    const QByteArray netscape
        = R"(<?xml version="1.0"?><!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" )"
          R"("http://my.netscape.com/publish/formats/rss-0.91.dtd">)";
    QTest::newRow("an entity of the RSS 0.91 document type")
        << rss(item("&laquo;a&nbsp;b&raquo; &Eacute;t&eacute;", "http://blog.example/1"), netscape) << utf8Xml
        << article(QStringLiteral("«a\u00A0b» Été"), "http://blog.example/1");
    QTest::newRow("an entity the RSS 0.91 document type does not declare")
        << rss(item("a&mdash;b", "http://blog.example/1"), netscape) << utf8Xml << kParseFailed;
    QTest::newRow("undefined entity, another document type defined elsewhere")
        << rss(item("a&nbsp;b", "http://blog.example/1"),
               R"(<?xml version="1.0"?><!DOCTYPE rss SYSTEM "http://blog.example/rss.dtd">)")
        << utf8Xml << kParseFailed;
    QTest::newRow("undefined entity, no document type")
        << rss(item("a&nbsp;b", "x")) << utf8Xml << kParseFailed;
    QTest::newRow("billion laughs") << billionLaughs() << utf8Xml << kParseFailed;
    QTest::newRow("quadratic blow-up") << quadraticBlowUp() << utf8Xml << kParseFailed;
    QTest::newRow("blow-up in the attributes of an empty document element") << QByteArray(
        "<!DOCTYPE rss [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>\n<rss a=\""
        + QByteArray("&big;").repeated(400) + "\"/>") << utf8Xml << kParseFailed;
}

void TestFeedReader::firstArticle()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    server_->setRoutes({ { "/feed.xml", Reply::ok(body, contentType) } });

    QCOMPARE(describe(read(server_->url("/feed.xml"))), expected);
}

void TestFeedReader::externalEntitiesAreNeverFetched()
{
    const QByteArray feed
        = withPort("<!DOCTYPE rss [<!ENTITY remote SYSTEM \"http://127.0.0.1:{port}/secret.txt\">]>"
                   "<rss><channel><item><title>a&remote;b</title><link>http://blog.example/1</link></item></"
                   "channel></rss>",
            server_->port());
    server_->setRoutes(
        { { "/feed.xml", Reply::ok(feed) }, { "/secret.txt", Reply::ok("SECRET", "text/plain") } });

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
    QTest::newRow("404 with a feed as its body")
        << "http://127.0.0.1:{port}/feed.xml"
        << Reply::response(404, feed, { { "Content-Type", "text/xml" } });
    QTest::newRow("500") << "http://127.0.0.1:{port}/feed.xml" << Reply::response(500, feed);
    QTest::newRow("connection closed mid-body")
        << "http://127.0.0.1:{port}/feed.xml" << Reply::closeMidBody();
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
    server_->setRoutes({ { "/feed.xml", reply } });

    QCOMPARE(describe(read(QString::fromUtf8(withPort(address.toUtf8(), server_->port())))), kDownloadFailed);
}

void TestFeedReader::bodyOverTheCapFails()
{
    HttpLimits limits = client_->limits();
    limits.maxFeedBodyBytes = 4096;
    client_->setLimits(limits);
    const QByteArray small = rss(threeItems);
    const QByteArray large = rss(threeItems + QByteArray(8192, ' '));
    server_->setRoutes({ { "/small.xml", Reply::ok(small) }, { "/large.xml", Reply::ok(large) } });

    QCOMPARE(describe(read(server_->url("/small.xml"))), article("First", "http://blog.example/1"));
    QCOMPARE(describe(read(server_->url("/large.xml"))), kDownloadFailed);
}

// The service lists each blog's encoding; it is the last resort, for feeds
// that name none themselves.
void TestFeedReader::blogEncodingWhenTheFeedNamesNone_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("expected");

    const QByteArray gbItem = item("\xD6\xD0\xCE\xC4", "http://blog.example/1");
    const QString chinese = article(QStringLiteral("中文"), "http://blog.example/1");
    QTest::newRow("no label: the blog's encoding") << rss(gbItem, "") << "gbk" << chinese;
    QTest::newRow("the declaration before the blog's encoding")
        << rss(gbItem, R"(<?xml version="1.0" encoding="gb18030"?>)") << "big5" << chinese;
    QTest::newRow("UTF-8 bytes stay UTF-8")
        << rss(item("中文", "http://blog.example/1"), "") << "big5" << chinese;
    QTest::newRow("no label and no blog encoding") << rss(gbItem, "") << "" << kParseFailed;
    QTest::newRow("the blog's encoding does not decode") << rss(gbItem + "\xFF", "") << "gbk" << kParseFailed;
}

void TestFeedReader::blogEncodingWhenTheFeedNamesNone()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, encode);
    QFETCH(QString, expected);
    server_->setRoutes({ { "/feed.xml", Reply::ok(body, "text/xml") } });

    QCOMPARE(describe(read(server_->url("/feed.xml"), encode)), expected);
}

// Answers are decoded by their Content-Encoding, asked for or not, and the
// body cap holds for the decoded size.
void TestFeedReader::contentCodings_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray feed = rss(threeItems);
    const QString first = article("First", "http://blog.example/1");
    QTest::newRow("gzip") << QByteArray("gzip") << compressedBody(feed, ZlibForm::Gzip) << first;
    QTest::newRow("x-gzip, in capitals")
        << QByteArray("X-GZIP") << compressedBody(feed, ZlibForm::Gzip) << first;
    QTest::newRow("gzip in two members")
        << QByteArray("gzip")
        << compressedBody(feed.left(100), ZlibForm::Gzip) + compressedBody(feed.mid(100), ZlibForm::Gzip)
        << first;
    QTest::newRow("deflate, zlib form")
        << QByteArray("deflate") << compressedBody(feed, ZlibForm::Zlib) << first;
    QTest::newRow("deflate, raw form")
        << QByteArray("deflate") << compressedBody(feed, ZlibForm::Raw) << first;
    QTest::newRow("br") << QByteArray("br") << brotli(feed) << first;
    QTest::newRow("gzip then br") << QByteArray("gzip, br") << brotli(compressedBody(feed, ZlibForm::Gzip))
                                  << first;
    QTest::newRow("identity") << QByteArray("identity") << feed << first;

    // The cap is 64 KiB here: a feed padded to the cap decodes, one byte more
    // does not, nor does a bomb that would be 32 MiB of legal trailing blanks.
    const QByteArray atCap = feed + QByteArray(64 * 1024 - feed.size(), ' ');
    QTest::newRow("decoded size at the cap")
        << QByteArray("gzip") << compressedBody(atCap, ZlibForm::Gzip) << first;
    QTest::newRow("decoded size one over the cap")
        << QByteArray("gzip") << compressedBody(atCap + ' ', ZlibForm::Gzip) << kDownloadFailed;
    const QByteArray bomb = feed + QByteArray(32 * 1024 * 1024, ' ');
    QTest::newRow("gzip bomb") << QByteArray("gzip") << compressedBody(bomb, ZlibForm::Gzip)
                               << kDownloadFailed;
    QTest::newRow("br bomb") << QByteArray("br") << brotli(bomb) << kDownloadFailed;

    const QByteArray gzipped = compressedBody(feed, ZlibForm::Gzip);
    QTest::newRow("gzip cut short") << QByteArray("gzip") << gzipped.left(gzipped.size() - 12)
                                    << kDownloadFailed;
    QTest::newRow("garbage after the gzip stream")
        << QByteArray("gzip") << gzipped + "junk" << kDownloadFailed;
    QTest::newRow("gzip header on a plain body") << QByteArray("gzip") << feed << kDownloadFailed;
    QTest::newRow("garbage under br")
        << QByteArray("br") << QByteArray("\xFF\xFF\xFF garbage") << kDownloadFailed;
    QTest::newRow("unknown coding") << QByteArray("compress") << feed << kDownloadFailed;
}

void TestFeedReader::contentCodings()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    HttpLimits limits = client_->limits();
    limits.maxFeedBodyBytes = 64 * 1024;
    client_->setLimits(limits);
    server_->setRoutes({ { "/feed.xml",
        Reply::response(200, body, { { "Content-Type", "text/xml" }, { "Content-Encoding", coding } }) } });

    QCOMPARE(describe(read(server_->url("/feed.xml"))), expected);
}

// A relative link resolves against the address that gave the feed, after
// redirects, unless xml:base says otherwise; a link with a scheme is kept as
// written.
void TestFeedReader::relativeLinksResolveAgainstTheFinalAddress()
{
    const QByteArray feed
        = rss(item("First", " post/1?a=%41#more ") + item("Second", "http://blog.example/2"));
    server_->setRoutes(
        { { "/old.xml", Reply::redirect("/blog/feed.xml") }, { "/blog/feed.xml", Reply::ok(feed) } });

    QCOMPARE(
        describe(read(server_->url("/old.xml"))), article("First", server_->url("/blog/post/1?a=%41#more")));
}

void TestFeedReader::redirectToPlainHttpFeed()
{
    server_->setRoutes(
        { { "/old.xml", Reply::redirect("/feed.xml") }, { "/feed.xml", Reply::ok(rss(threeItems)) } });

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

QString corporaRoot()
{
    QString root = qEnvironmentVariable("CORVANE_CORPORA_DIR");
    if (root.isEmpty())
        root = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/../shared/corpora");
    return root;
}

// Every file of the corpora gives an article or a parse failure, never a
// download failure (the server serves each one whole) and never a crash or a
// hang. Every real-world feed that holds an item or entry with a web link
// gives a note, its link a web address; the files that hold none were picked
// out by hand, and a sample of titles and links was checked by hand against
// the files.
void TestFeedReader::corpusFeeds()
{
    const QString root = corporaRoot();
    if (!QFileInfo(root).isDir())
        QSKIP("no corpora directory");

    const QString realFeeds[]
        = { QStringLiteral("/feeds-netnewswire/"), QStringLiteral("/feeds-rss-parser/") };
    // Not feeds (HTML pages, OPML, Scripting News's own JSON, a JSON Feed
    // cut short), or feeds whose first entry has no link at all.
    const std::set<QString> withoutArticle = {
        "ScriptingNews.json",
        "allthis-partial.json",
        "authors.json",
        "jsonfeed-extension.json",
        "DaringFireball.html",
        "YouTubeTheVolvoRocks.html",
        "coco.html",
        "furbo.html",
        "inessential.html",
        "sixcolors.html",
        "Subs.opml",
        "SubsNoTitleAttributes.opml",
        "incomplete-fields.atom",
        "missing-fields.atom", // an entry with neither title nor link
        "unrecognized.rss", // an HTML "document moved" page
        "LICENSE",
    };
    // Served without a charset and with no declaration: the service's
    // encode for the blog is what names its code page.
    const std::map<QString, QString> blogEncodings = { { "uolNoticias.rss", "ISO-8859-1" } };
    const std::map<QString, QString> pinned = {
        // The first item has no title: its own text, never a later item's
        // title, goes with its link.
        { "scriptingNews.rss",
            article(QStringLiteral("Good morning students and teachers! 🍏"),
                "http://scripting.com/2017/06/26.html#a080605") },
        // Starts with a byte-order mark.
        { "donthitsave.xml",
            article("Skipping Around", "https://donthitsave.com/comic/2019/05/24/skipping-around") },
        // An empty title is no failure.
        { "manton.rss", article("", "http://www.manton.org/2015/09/3071.html") },
        // Declared ISO-8859-1, but every byte is ASCII.
        { "heraldsun.rss", article("The First Item", "http://www.oreilly.com/example/001.html") },
        // A processing instruction first, a line break closing the title.
        { "phpxml.rss",
            article(QStringLiteral("Serdar Gözübüyük scheidsrechter bij FC Twente - FC Utrecht"),
                "https://www.fcutrecht.net/nieuws/"
                "serdar-g-z-b-y-k-scheidsrechter-bij-fc-twente-fc-utrecht~8805") },
        // gb2312 by declaration.
        { "kc0011.rss",
            article(QStringLiteral("建国35周年纪念，华表，和平鸽"),
                "http://www.kc0011.net/dispbbs.asp?BoardID=10&ID=25164257&Page=1") },
        // ISO-8859-1 by declaration.
        { "encoding.rss",
            article(QStringLiteral("Mãe de utente é a nova presidente da Raríssimas"),
                "http://feeds.jn.pt/~r/JN-ULTIMAS/~3/UBnb8Ra3Q1U/"
                "sonia-laig-e-a-nova-presidente-da-rarissimas-9021600.html") },
        // ISO-8859-1 by the blog's encoding.
        { "uolNoticias.rss",
            article(
                QStringLiteral("Ibope: Bolsonaro perde de Haddad, Ciro e Alckmin em simulações de 2º turno"),
                "https://noticias.uol.com.br/politica/eleicoes/2018/noticias/2018/09/24/"
                "ibope-bolsonaro-perde-de-haddad-ciro-e-alckmin-em-simulacoes-de-2-turno.htm") },
        // Atom despite its name.
        { "DaringFireball.rss",
            article("Apple Product Event: Monday March 21",
                "http://recode.net/2016/02/27/"
                "remark-your-calendars-apples-product-event-will-week-of-march-21/") },
        { "heise.atom",
            article("Java-Anwendungsserver: Red Hat gibt WildFly 10 frei",
                "http://www.heise.de/developer/meldung/"
                "Java-Anwendungsserver-Red-Hat-gibt-WildFly-10-frei-3088438.html?wt_mc=rss.developer.beitrag."
                "atom") },
        // Atom with a link relative to the feed's address.
        { "gulp-atom.atom", article("v3.9.0", "http://127.0.0.1:{port}/gulpjs/gulp/releases/tag/v3.9.0") },
        // RSS 1.0.
        { "bio.rdf",
            article("Wheat inositol pyrophosphate kinase (TaVIH2-3B) interacts with Fasciclin-like "
                    "arabinogalactan (FLA6) protein and alters the plant cell-wall composition",
                "http://biorxiv.org/cgi/content/short/743294v1?rss=1") },
        // A blank line before the declaration.
        { "itunes-keywords-array.rss",
            article(QStringLiteral("Ostafrika stellt sich auf die nächste Heuschreckenplage ein"),
                "https://www.swr.de/swr2/wissen/"
                "Hungersnot-Ostafrika-stellt-sich-auf-die-naechste-Heuschreckenplage-ein,ostafrika-stellt-"
                "sich-auf-naechste-heuschreckenplage-ein-100.html") },
        // JSON Feed: url before external_url.
        { "DaringFireball.json",
            article(QStringLiteral("The Talk Show: ‘I Do Like Throwing a Baby’"),
                "https://daringfireball.net/linked/2017/06/26/the-talk-show-195") },
        { "pxlnv.json",
            article("Uber Lost $4.5 Billion in 2017", "https://pxlnv.com/linklog/uber-losses-2017/") },
        // JSON Feed 1.1, with an html content and a summary beside a title.
        { "3960.json",
            article("Lecker, lecker", "https://journal.3960.org/posts/2020-02-21-lecker-lecker/") },
        // Neither title nor url in the first item.
        { "jsonfeed-extension.json", kParseFailed },
    };

    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    int notes = 0;
    std::set<QString> pinnedSeen;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const auto encoding = blogEncodings.find(name);
        server_->setRoutes({ { "/feed", Reply::ok(file.readAll(), "text/xml") } });

        const std::optional<FeedReadResult> result
            = read(server_->url("/feed"), encoding == blogEncodings.end() ? QString() : encoding->second);

        QVERIFY2(result, qPrintable(path + QStringLiteral(": no answer within the bound")));
        QVERIFY2(!std::holds_alternative<FeedDownloadFailed>(*result), qPrintable(path));
        const auto *found = std::get_if<LatestArticle>(&*result);
        if (found) {
            QVERIFY2(trimBlanks(found->title) == found->title, qPrintable(path));
            QVERIFY2(trimBlanks(found->link) == found->link, qPrintable(path));
        }
        const bool real = std::any_of(std::begin(realFeeds), std::end(realFeeds),
            [&](const QString &folder) { return path.contains(folder); });
        if (real && !withoutArticle.count(name)) {
            QVERIFY2(found, qPrintable(path + QStringLiteral(": no note")));
            QVERIFY2(found->link.startsWith(QLatin1String("http://"))
                    || found->link.startsWith(QLatin1String("https://")),
                qPrintable(path + QStringLiteral(": ") + found->link));
            ++notes;
        }
        if (const auto expected = pinned.find(name); real && expected != pinned.end()) {
            const QString wanted
                = QString(expected->second).replace("{port}", QString::number(server_->port()));
            QVERIFY2(describe(result) == wanted, qPrintable(name + QStringLiteral(": ") + describe(result)));
            pinnedSeen.insert(name);
        }
    }
    qInfo("%d real-world feeds gave a note", notes);
    for (const auto &[name, outcome] : pinned)
        QVERIFY2(pinnedSeen.count(name), qPrintable(name + QStringLiteral(" is missing from the corpora")));
}

QTEST_GUILESS_MAIN(TestFeedReader)
#include "tst_feedreader.moc"
