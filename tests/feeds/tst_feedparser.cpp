// The feed parser on bytes alone, where no server is needed to show a rule:
// the formats and their title and link rules, xml:base, what may follow the
// document element wherever the parser's slices cut it, and the conformance
// cases of a widely used feed parser.

#include "charsetlabels.h"
#include "feeds/feedparser.h"
#include "net/addressresolution.h"
#include "platform.h"

#include <QtTest>

#include <iconv.h>

#include <map>
#include <optional>

namespace {

const QString kParseFailed = QStringLiteral("FeedParseFailed");
const QString kFeedAddress = QStringLiteral("http://blog.example/feeds/main.xml");

QString article(const QString &title, const QString &link)
{
    return title + QStringLiteral(" | ") + link;
}

QString describe(const FeedParseResult &result)
{
    if (const auto *found = std::get_if<LatestArticle>(&result))
        return article(found->title, found->link);
    return kParseFailed;
}

FeedSource sourceAt(const QString &address)
{
    FeedSource source;
    source.address = address;
    source.resolveLink = &resolveAddressAgainst;
    return source;
}

QByteArray item(const QByteArray &title, const QByteArray &link)
{
    return "<item><title>" + title + "</title><link>" + link
        + "</link>"
          "<description>text</description></item>\n";
}

QByteArray atom(const QByteArray &entries, const QByteArray &feedAttributes = {})
{
    return R"(<?xml version="1.0" encoding="utf-8"?><feed xmlns="http://www.w3.org/2005/Atom")"
        + feedAttributes + "><title>Blog</title><link href=\"http://blog.example/\"/>\n" + entries
        + "</feed>";
}

QByteArray rdf(const QByteArray &items, const QByteArray &itemNamespace = "http://purl.org/rss/1.0/")
{
    return R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns=")" + itemNamespace
        + "\">"
        + R"(<channel rdf:about="http://blog.example/"><title>Blog</title><link>http://blog.example/</link>)"
          "<items><rdf:Seq><rdf:li resource=\"http://blog.example/1\"/></rdf:Seq></items></channel>\n"
        + items + "</rdf:RDF>";
}

QByteArray rss(const QByteArray &items)
{
    return "<rss version=\"2.0\"><channel><title>Blog</title><link>http://blog.example/</link>\n" + items
        + "</channel></rss>";
}

// The text between the quotes of a Python string literal, escapes undone.
std::optional<QString> pythonString(QStringView text)
{
    if (text.isEmpty() || (text[0] != u'\'' && text[0] != u'"'))
        return std::nullopt;
    const QChar quote = text[0];
    QString value;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == quote)
            return value;
        if (c != u'\\' || i + 1 >= text.size()) {
            value += c;
            continue;
        }
        const QChar escaped = text[++i];
        const int digits = escaped == u'x' ? 2 : escaped == u'u' ? 4 : escaped == u'U' ? 8 : 0;
        if (digits > 0) {
            value += QStringView(QChar::fromUcs4(text.sliced(i + 1, digits).toUInt(nullptr, 16)));
            i += digits;
        } else {
            value += escaped == u'n' ? QChar(u'\n') : escaped == u't' ? QChar(u'\t') : escaped;
        }
    }
    return std::nullopt;
}

// feedparser gives titles as HTML; a note shows text. Tags go and the five
// references of the XML spelling resolve.
QString textOfHtmlTitle(QString html)
{
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    for (const auto &[reference, character] : { std::pair { "&lt;", "<" }, { "&gt;", ">" },
             { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } })
        html.replace(QLatin1String(reference), QLatin1String(character));
    return html;
}

QString corporaRoot()
{
    QString root = qEnvironmentVariable("CORVANE_CORPORA_DIR");
    if (root.isEmpty())
        root = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/../shared/corpora");
    return root + QStringLiteral("/feeds-feedparser/tests");
}

} // namespace

class TestFeedParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data();
    void formats();
    void codePagesAsBrowsersNameThem_data();
    void codePagesAsBrowsersNameThem();
    void everyLabelNamesAnEncodingTheConverterKnows();
    void contentAfterTheDocumentElement_data();
    void contentAfterTheDocumentElement();
    void conformance_data();
    void conformance();
    void encodingConformance_data();
    void encodingConformance();
};

void TestFeedParser::formats_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("address"); // the feed's own; empty for none
    QTest::addColumn<QString>("expected");

    const QString first = article("First", "http://blog.example/1");
    const QByteArray entry = R"(<entry><title>First</title><link href="http://blog.example/1"/></entry>)";
    const QByteArray second = R"(<entry><title>Second</title><link href="http://blog.example/2"/></entry>)";

    // Atom.
    QTest::newRow("Atom: the first entry") << atom(entry + second) << kFeedAddress << first;
    QTest::newRow("Atom 0.3 namespace") << QByteArray(
        R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#"><title>Blog</title>)"
        R"(<entry><title type="text/plain">First</title>)"
        R"(<link rel="alternate" type="text/html" href="http://blog.example/1"/></entry></feed>)")
                                        << kFeedAddress << first;
    QTest::newRow("Atom: prefixed elements")
        << QByteArray(R"(<a:feed xmlns:a="http://www.w3.org/2005/Atom"><a:entry><a:title>First</a:title>)"
                      R"(<a:link href="http://blog.example/1"/></a:entry></a:feed>)")
        << kFeedAddress << first;
    QTest::newRow("Atom: the alternate link, not the ones before it") << atom(
        R"(<entry><link rel="edit" href="http://blog.example/edit/1"/><link rel="replies" href="x"/>)"
        R"(<title>First</title><link rel="alternate" type="text/html" href=" http://blog.example/1 "/>)"
        R"(<link href="http://blog.example/later"/></entry>)") << kFeedAddress
                                                                      << first;
    QTest::newRow("Atom: a link without rel")
        << atom(R"(<entry><title>First</title><link rel="self" href="http://blog.example/self"/>)"
                R"(<link type="text/html" href="http://blog.example/1"/></entry>)")
        << kFeedAddress << first;
    QTest::newRow("Atom: links of a later entry do not count") << atom(
        R"(<entry><title>First</title><link rel="edit" href="http://blog.example/edit"/></entry>)" + second)
                                                               << kFeedAddress << kParseFailed;
    QTest::newRow("Atom: an alternate link without href is passed over") << atom(
        R"(<entry><title>First</title><link rel="alternate"/><link href="http://blog.example/1"/></entry>)")
                                                                         << kFeedAddress << first;
    QTest::newRow("Atom: entry without title")
        << atom(R"(<entry><link href="http://blog.example/1"/></entry>)") << kFeedAddress << kParseFailed;
    QTest::newRow("Atom: the feed's own title and link are not the entry's")
        << atom(R"(<entry><id>1</id></entry>)") << kFeedAddress << kParseFailed;
    QTest::newRow("Atom: an element in another namespace named like an entry")
        << atom(R"(<x:entry xmlns:x="http://other.example/"><x:title>No</x:title></x:entry>)" + entry)
        << kFeedAddress << first;

    // Atom titles by their type.
    const auto titled = [](const QByteArray &title) {
        return atom("<entry>" + title + R"(<link href="http://blog.example/1"/></entry>)");
    };
    QTest::newRow("title type text keeps markup characters as text")
        << titled(R"(<title type="text">  Tom &amp; &lt;b&gt;Jerry&lt;/b&gt; </title>)") << kFeedAddress
        << article("Tom & <b>Jerry</b>", "http://blog.example/1");
    QTest::newRow("title type html: markup removed, references resolved") << titled(
        R"(<title type="html">&lt;b&gt;Tom&lt;/b&gt; &amp;amp; Jerry&amp;hellip; &amp;#x4E2D;&lt;br/&gt;&amp;#25991; 1 &lt; 2 &amp;unknown;</title>)")
                                                                          << kFeedAddress
                                                                          << article(QStringLiteral(
                                                                                         "Tom & Jerry… 中文 "
                                                                                         "1 < 2 &unknown;"),
                                                                                 "http://blog.example/1");
    QTest::newRow("title type html in CDATA")
        << titled(R"(<title type="html"><![CDATA[<em>Fish</em> &amp; <!-- no -->chips]]></title>)")
        << kFeedAddress << article("Fish & chips", "http://blog.example/1");
    QTest::newRow("title type xhtml: the text of its content") << titled(
        R"(<title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">History of the <b>&lt;blink&gt;</b> tag</div></title>)")
                                                               << kFeedAddress
                                                               << article("History of the <blink> tag",
                                                                      "http://blog.example/1");
    QTest::newRow("title in base64, Atom 0.3 mode")
        << titled(R"(<title type="text/plain" mode="base64"> 5Lit5paH </title>)") << kFeedAddress
        << article(QStringLiteral("中文"), "http://blog.example/1");
    QTest::newRow("title under a binary type that is no base64 stays as it is")
        << titled(R"(<title type="application/octet-stream">not base64!</title>)") << kFeedAddress
        << article("not base64!", "http://blog.example/1");
    QTest::newRow("the longest title a note carries")
        << titled("<title type=\"html\">" + QByteArray("&lt;i&gt;a").repeated(32768) + "</title>")
        << kFeedAddress << article(QString(32768, u'a'), "http://blog.example/1");
    QTest::newRow("a 1 MB html title")
        << titled("<title type=\"html\">" + QByteArray("&lt;i&gt;a").repeated(100'000) + "</title>")
        << kFeedAddress << kParseFailed;
    QTest::newRow("a link over 32768 characters")
        << titled("<title>First</title>").replace("blog.example/1", "blog.example/" + QByteArray(32768, 'x'))
        << kFeedAddress << kParseFailed;

    // RSS 1.0.
    const QByteArray rdfItem = R"(<item rdf:about="http://blog.example/1"><title>First</title>)"
                               "<link>http://blog.example/1</link></item>\n";
    QTest::newRow("RSS 1.0: the first item")
        << rdf(rdfItem + "<item><title>Second</title><link>http://blog.example/2</link></item>")
        << kFeedAddress << first;
    QTest::newRow("RSS 0.90 namespace")
        << rdf(rdfItem, "http://my.netscape.com/rdf/simple/0.9/") << kFeedAddress << first;
    QTest::newRow("RSS 1.0: title and link of the same item")
        << rdf("<item><title>First</title></item>" + rdfItem) << kFeedAddress << kParseFailed;
    QTest::newRow("RSS 1.0: items inside the channel do not count") << rdf("").replace(
        "</channel>", "<item><title>In</title><link>http://blog.example/in</link></item></channel>")
                                                                    << kFeedAddress << kParseFailed;
    QTest::newRow("RSS 1.0: items in no namespace do not count")
        << rdf("<item xmlns=\"\"><title>No</title><link>http://blog.example/no</link></item>") << kFeedAddress
        << kParseFailed;

    // RSS 2.0 guid.
    QTest::newRow("guid stands in when no item has a link")
        << rss("<item><title>First</title><guid> http://blog.example/1 </guid></item>"
               "<item><title>Second</title><guid>http://blog.example/2</guid></item>")
        << kFeedAddress << first;
    QTest::newRow("guid with isPermaLink=\"true\"")
        << rss(R"(<item><title>First</title><guid isPermaLink="true">http://blog.example/1</guid></item>)")
        << kFeedAddress << first;
    QTest::newRow("guid with isPermaLink=\"false\" is no address")
        << rss(R"(<item><title>First</title><guid isPermaLink="false">http://blog.example/1</guid></item>)")
        << kFeedAddress << kParseFailed;
    QTest::newRow("guid that is no web address")
        << rss("<item><title>First</title><guid>tag:blog.example,2024:1</guid></item>") << kFeedAddress
        << kParseFailed;
    QTest::newRow("only the first item's guid") << rss(
        "<item><title>First</title></item><item><title>Second</title><guid>http://blog.example/2</guid></"
        "item>") << kFeedAddress << kParseFailed;
    QTest::newRow("a link in a later item wins over the first item's guid")
        << rss("<item><title>First</title><guid>http://blog.example/guid</guid></item>"
               + item("Second", "http://blog.example/2"))
        << kFeedAddress << article("First", "http://blog.example/2");

    // Relative links.
    QTest::newRow("relative RSS link against the feed's address")
        << rss(item("First", "../posts/1.html?a=%41#c")) << kFeedAddress
        << article("First", "http://blog.example/posts/1.html?a=%41#c");
    QTest::newRow("relative Atom link against xml:base chains")
        << atom(R"(<entry xml:base="blog/"><title>First</title><link xml:base="2024/" href="1"/></entry>)",
               R"( xml:base="http://other.example/root/")")
        << kFeedAddress << article("First", "http://other.example/root/blog/2024/1");
    QTest::newRow("relative xml:base against the feed's address")
        << atom(R"(<entry xml:base="/base/"><title>First</title><link href="1"/></entry>)") << kFeedAddress
        << article("First", "http://blog.example/base/1");
    QTest::newRow("xml:base applies to RSS too")
        << rss("<item xml:base=\"http://other.example/x/\"><title>First</title><link>1</link></item>")
        << kFeedAddress << article("First", "http://other.example/x/1");
    QTest::newRow("xml:base of a sibling does not apply")
        << atom(R"(<entry><title xml:base="http://other.example/">First</title><link href="/1"/></entry>)")
        << kFeedAddress << first;
    QTest::newRow("an absolute link stays exactly as written")
        << rss(item("First", " HTTP://Blog.Example/a/../%7e1 ")) << kFeedAddress
        << article("First", "HTTP://Blog.Example/a/../%7e1");
    QTest::newRow("an absolute link of another scheme stays as written")
        << atom(R"(<entry><title>First</title><link href="mailto:me@blog.example"/></entry>)") << kFeedAddress
        << article("First", "mailto:me@blog.example");
    QTest::newRow("a relative link with no base")
        << rss(item("First", "/posts/1")) << QString() << kParseFailed;
    QTest::newRow("a relative link under an xml:base that is no web address")
        << atom(R"(<entry xml:base="urn:x:y"><title>First</title><link href="1"/></entry>)") << kFeedAddress
        << kParseFailed;
    QTest::newRow("an empty RSS link stays empty")
        << rss(item("First", " ")) << kFeedAddress << article("First", "");
    QTest::newRow("an empty Atom href is no usable link")
        << atom(R"(<entry><title>First</title><link href=""/></entry>)") << kFeedAddress << kParseFailed;
}

void TestFeedParser::formats()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    QCOMPARE(describe(parseLatestArticle(body, sourceAt(address))), expected);
}

// Code page labels read as browsers read them: each feed is written by
// iconv in the encoding browsers take the label for, with characters that
// only that encoding has, and named by the label alone.
void TestFeedParser::codePagesAsBrowsersNameThem_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("writtenIn"); // iconv's name of the bytes' encoding
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("labelInContentType"); // else in the XML declaration

    QTest::newRow("KOI8-R") << QByteArray("koi8-r") << QByteArray("KOI8-R")
                            << QStringLiteral("Новости: Привет, мир") << false;
    QTest::newRow("IBM866 as cp866") << QByteArray("cp866") << QByteArray("IBM866")
                                     << QStringLiteral("Привет, мир ░▒▓") << true;
    QTest::newRow("windows-1251") << QByteArray("windows-1251") << QByteArray("WINDOWS-1251")
                                  << QStringLiteral("Привет — «мир» №5") << false;
    QTest::newRow("windows-874 under the label tis-620")
        << QByteArray("tis-620") << QByteArray("WINDOWS-874") << QStringLiteral("ราคา €100… “ดี”") << false;
    QTest::newRow("Shift_JIS: its Windows form, backslash and tilde as ASCII")
        << QByteArray("Shift_JIS") << QByteArray("CP932") << QStringLiteral("日本①～ C:\\dir ~user") << true;
    QTest::newRow("EUC-KR: windows-949's syllables")
        << QByteArray("euc-kr") << QByteArray("CP949") << QStringLiteral("한국 똠방각하 햏") << false;
    QTest::newRow("Big5 with the Hong Kong additions")
        << QByteArray("big5") << QByteArray("BIG5-HKSCS") << QStringLiteral("中文 嘅咗") << false;
    QTest::newRow("iso-8859-1 is windows-1252") << QByteArray("iso-8859-1") << QByteArray("WINDOWS-1252")
                                                << QStringLiteral("Café “quoted” – 5 €") << false;
    QTest::newRow("us-ascii is windows-1252")
        << QByteArray("US-ASCII") << QByteArray("WINDOWS-1252") << QStringLiteral("naïve … ‰") << true;
    QTest::newRow("iso-8859-1 on a byte windows-1252 leaves undefined: ISO-8859-1, as before")
        << QByteArray("iso-8859-1") << QByteArray("ISO-8859-1") << QStringLiteral("A\u0081B é") << false;
    QTest::newRow("EUC-JP: the Microsoft mapping browsers use")
        << QByteArray("euc-jp") << QByteArray("EUC-JP-MS") << QStringLiteral("日本語～－∥") << false;
    QTest::newRow("gb2312 is GB18030")
        << QByteArray("gb2312") << QByteArray("GB18030") << QStringLiteral("中文 丂 €") << false;
}

namespace {

// The text in the named encoding, by the system's iconv.
QByteArray transcoded(const QString &text, const QByteArray &encoding)
{
    const iconv_t handle = iconv_open(encoding.constData(), "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1))
        qFatal("iconv_open %s", encoding.constData());
    QByteArray utf8 = text.toUtf8();
    QByteArray out(utf8.size() * 4 + 16, '\0');
    char *in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    char *outAt = out.data();
    size_t outLeft = size_t(out.size());
    if (iconv(handle, &in, &inLeft, &outAt, &outLeft) == size_t(-1))
        qFatal("%s has no %s", encoding.constData(), qPrintable(text));
    iconv(handle, nullptr, nullptr, &outAt, &outLeft);
    iconv_close(handle);
    out.truncate(outAt - out.data());
    return out;
}

} // namespace

void TestFeedParser::codePagesAsBrowsersNameThem()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, writtenIn);
    QFETCH(QString, title);
    QFETCH(bool, labelInContentType);
    const QByteArray declaration = labelInContentType
        ? QByteArray(R"(<?xml version="1.0"?>)")
        : R"(<?xml version="1.0" encoding=")" + label + R"("?>)";
    const QByteArray body = declaration + rss(item(transcoded(title, writtenIn), "http://blog.example/1"));
    QVERIFY2(!QByteArrayView(body).isValidUtf8(), "the fixture must not pass for UTF-8");
    FeedSource source = sourceAt(kFeedAddress);
    source.encoding.contentType
        = "application/rss+xml" + (labelInContentType ? "; charset=" + label : QByteArray());

    QCOMPARE(describe(parseLatestArticle(body, source)), article(title, "http://blog.example/1"));
}

// A name the converter does not know would make a label fail every feed
// that carries it.
void TestFeedParser::everyLabelNamesAnEncodingTheConverterKnows()
{
    for (const CharsetLabel &entry : charsetLabelTable()) {
        const QByteArray name(entry.converterName.data(), qsizetype(entry.converterName.size()));
        QVERIFY2(platform::convertCharsetToUtf8("feed", name) == QByteArray("feed"), name.constData());
        QCOMPARE(converterNameOfLabel(
                     " " + QByteArray(entry.label.data(), qsizetype(entry.label.size())).toUpper()),
            name);
    }
    QCOMPARE(converterNameOfLabel("x-no-such-label"), QByteArray());
}

// The parser takes the body in slices; wherever the document element ends,
// what follows it must be checked as a whole.
void TestFeedParser::contentAfterTheDocumentElement_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comment, processing instruction and blanks")
        << QByteArray("\n<!-- end -->\n<?done?>\n") << article("First", "http://blog.example/1");
    QTest::newRow("text") << QByteArray("junk") << kParseFailed;
    QTest::newRow("a second element") << QByteArray("\n<rss/>") << kParseFailed;
}

void TestFeedParser::contentAfterTheDocumentElement()
{
    QFETCH(QByteArray, after);
    QFETCH(QString, expected);
    const QByteArray head = "<rss><channel>" + item("First", "http://blog.example/1") + "</channel>";
    for (qsizetype end = 64 * 1024 - 8; end <= 64 * 1024 + 8; ++end) {
        // The document element's end tag ends exactly at byte `end`.
        const QByteArray body = head + QByteArray(end - head.size() - 6, ' ') + "</rss>" + after;
        QVERIFY2(describe(parseLatestArticle(body)) == expected,
            qPrintable(QStringLiteral("end tag ending at byte %1").arg(end)));
    }
}

// feedparser's cases that state the first entry's title or link, in the
// folders about formats, titles, links, xml:base and namespaces. Those whose
// rule is not ours are listed with the reason.
void TestFeedParser::conformance_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field"); // "title" or "link"
    QTest::addColumn<QString>("expected");

    const QString root = corporaRoot();
    if (!QFileInfo(root).isDir())
        QSKIP("no corpora directory");

    const std::map<QString, QString> notOurs = {
        // Invalid Atom that feedparser mends: the address as the link's text.
        { "wellformed/atom/entry_link_no_href_link_priority.xml", "a link without href" },
        { "wellformed/atom10/entry_link_no_href_link_priority.xml", "a link without href" },
        // HTML under a binary type: it stays text, its markup shown.
        { "wellformed/base/http_entry_title_base64_base_content_location.xml", "html under a binary type" },
        { "wellformed/base/http_entry_title_base64_base_docuri.xml", "html under a binary type" },
        // The base named by the answer's Content-Location header, which the
        // client does not pass on: links resolve against the feed's address.
        { "wellformed/base/http_item_link_base_content_location.xml", "Content-Location as base" },
        // RSS 2.0 reads only elements in no namespace, as it always has.
        { "wellformed/rss/item_dc_title.xml", "dc:title for a title" },
        { "wellformed/namespace/rss2.0NSwithModules.xml", "RSS 2.0 in a default namespace" },
        { "wellformed/namespace/rss2.0NSwithModulesNoDefNS.xml", "RSS 2.0 in a namespace" },
    };
    const QRegularExpression expectation(QStringLiteral(
        R"(entries\[0\]\['(title|link)'\] ==(?: entries\[\d\]\['\w+'\] ==)? ('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"))"));
    const QStringList folders = { "wellformed/atom", "wellformed/atom10", "wellformed/rss", "wellformed/rdf",
        "wellformed/base", "wellformed/namespace", "wellformed/node_precedence", "wellformed/amp" };
    for (const QString &folder : folders) {
        QDir dir(root + u'/' + folder);
        for (const QString &name : dir.entryList({ "*.xml" }, QDir::Files, QDir::Name)) {
            const QString path = folder + u'/' + name;
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString head = QString::fromUtf8(file.read(2048));
            const QString expect = head.section(QStringLiteral("Expect:"), 1, 1).section(u'\n', 0, 0);
            const QRegularExpressionMatch match = expectation.match(expect);
            if (!match.hasMatch() || notOurs.count(path))
                continue;
            const std::optional<QString> value = pythonString(match.captured(2));
            QVERIFY2(value, qPrintable(path));
            const QString field = match.captured(1);
            QTest::newRow(qPrintable(path)) << path << field << *value;
        }
    }
}

void TestFeedParser::conformance()
{
    QFETCH(QString, path);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QFile file(corporaRoot() + u'/' + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // feedparser's own test server serves the cases from this address.
    const FeedSource source = sourceAt(QStringLiteral("http://127.0.0.1:8097/tests/") + path);

    const std::optional<ArticleFields> fields = parseArticleFields(file.readAll(), source);

    QVERIFY(fields);
    const std::optional<QString> &value = field == "title" ? fields->title : fields->link;
    QVERIFY2(value, "no such field");
    // feedparser gives a title as text or as HTML, by its type; a note shows
    // text either way.
    if (field == "title" && *value != expected)
        QCOMPARE(*value, textOfHtmlTitle(expected).trimmed());
    else
        QCOMPARE(*value, expected);
}

// The encoding cases: the text read must be the text in the encoding that
// feedparser names, under the Content-Type the case was served with.
void TestFeedParser::encodingConformance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("encoding");

    const QString root = corporaRoot();
    if (!QFileInfo(root).isDir())
        QSKIP("no corpora directory");
    const QRegularExpression expectation(QStringLiteral(R"(not bozo and encoding == '([\w-]+)')"));
    QDir dir(root + QStringLiteral("/encoding"));
    for (const QString &name : dir.entryList({ "*.xml" }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray head = file.read(4096);
        // The wide encodings hold their comment in their own code units.
        if (head.contains('\0'))
            head.replace('\0', QByteArray());
        const QString text = QString::fromLatin1(head);
        const QRegularExpressionMatch match = expectation.match(text);
        if (!match.hasMatch())
            continue;
        const QString header
            = text.section(QStringLiteral("Content-type:"), 1, 1).section(u'\n', 0, 0).trimmed();
        QTest::newRow(qPrintable(name)) << name << header.toLatin1() << match.captured(1).toLatin1();
    }
}

void TestFeedParser::encodingConformance()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, encoding);
    QFile file(corporaRoot() + QStringLiteral("/encoding/") + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();

    const std::optional<FeedText> read = decodeFeedText(body, { contentType, {} });

    QVERIFY(read);
    std::optional<QByteArray> expected = platform::convertCharsetToUtf8(body, encoding);
    QVERIFY(expected);
    if (expected->startsWith("\xEF\xBB\xBF"))
        expected->remove(0, 3);
    QCOMPARE(read->utf8, *expected);
    QVERIFY2(std::holds_alternative<LatestArticle>(parseLatestArticle(body, { { contentType, {} }, {}, {} }))
            || !body.contains("<item"),
        "a case with an item gives an article");
}

QTEST_GUILESS_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
