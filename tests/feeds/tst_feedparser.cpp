// The feed parser on bytes alone, where no server is needed to show a rule:
// the formats and their title and link rules, xml:base, what may follow the
// document element wherever the parser's slices cut it, and the conformance
// cases of a widely used feed parser.

#include "common/base/charsetlabels.h"
#include "feeds/feedparser.h"
#include "net/addressresolution.h"
#include "platform/core.h"

#include <QtTest>

#include <iconv.h>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The string describe() gives for any result that is not a LatestArticle. Rows that expect a
// failure compare against it, so it only has to differ from every "title | link" pair the rows
// expect.
const QString kParseFailed = QStringLiteral("FeedParseFailed");
const QString kFeedAddress = QStringLiteral("http://blog.example/feeds/main.xml");

QString article(const QString &title, const QString &link)
{
    return title + QStringLiteral(" | ") + link;
}

// Folds a parse result into one comparable string. Every failure collapses to kParseFailed
// whatever its reason, so rows built on describe() check only whether an article came out.
// oneArticlePerNote compares the reasons themselves.
QString describe(const FeedParseResult &result)
{
    if (const auto *found = std::get_if<LatestArticle>(&result))
        return article(found->title, found->link);
    return kParseFailed;
}

// The source the parser reads relative links against. It holds the given address and
// resolveAddressAgainst as the resolver. An empty address leaves relative links with no base, and
// the row "a relative link with no base" expects that to fail.
FeedSource sourceAt(const QString &address)
{
    FeedSource source;
    source.address = address;
    source.resolveLink = &resolveAddressAgainst;
    return source;
}

// One RSS item with a title, a link and a fixed description. Because the item always has a title,
// its description never becomes the note's title in rows built from it.
QByteArray item(const QByteArray &title, const QByteArray &link)
{
    return "<item><title>" + title + "</title><link>" + link
        + "</link>"
          "<description>text</description></item>\n";
}

// An Atom 1.0 document whose feed carries its own title and link. This lets rows show that these
// are never taken for an entry's. The feedAttributes text goes straight into the feed start tag,
// so it must begin with a blank, as the xml:base row's does.
QByteArray atom(const QByteArray &entries, const QByteArray &feedAttributes = {})
{
    return R"(<?xml version="1.0" encoding="utf-8"?><feed xmlns="http://www.w3.org/2005/Atom")"
        + feedAttributes + "><title>Blog</title><link href=\"http://blog.example/\"/>\n" + entries
        + "</feed>";
}

// An RSS 1.0 document with the items after the channel, as siblings of it, under a default
// namespace that callers can change. The RSS 0.90 row passes the 0.9 namespace. Items put inside
// the channel do not count, as a later row shows.
QByteArray rdf(const QByteArray &items, const QByteArray &itemNamespace = "http://purl.org/rss/1.0/")
{
    return R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns=")" + itemNamespace
        + "\">"
        + R"(<channel rdf:about="http://blog.example/"><title>Blog</title><link>http://blog.example/</link>)"
          "<items><rdf:Seq><rdf:li resource=\"http://blog.example/1\"/></rdf:Seq></items></channel>\n"
        + items + "</rdf:RDF>";
}

// An RSS 2.0 document with the items inside the channel, the only place RSS 2.0 items count.
QByteArray rss(const QByteArray &items)
{
    return "<rss version=\"2.0\"><channel><title>Blog</title><link>http://blog.example/</link>\n" + items
        + "</channel></rss>";
}

// The text between the quotes of a Python string literal, escapes undone.
std::optional<QString> pythonString(QStringView text)
{
    // Anything that does not open with a single or double quote is no string literal at all.
    if (text.isEmpty() || (text[0] != u'\'' && text[0] != u'"'))
        return std::nullopt;
    // The literal ends at the next unescaped character equal to the opening one, so a double quote
    // inside a single-quoted literal stays as text.
    const QChar quote = text[0];
    QString value;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        // Whatever follows the closing quote is ignored, such as the rest of the Expect line.
        if (c == quote)
            return value;
        // A character other than a backslash is copied as it is, and so is a backslash that is the
        // last character of the text.
        if (c != u'\\' || i + 1 >= text.size()) {
            value += c;
            continue;
        }
        const QChar escaped = text[++i];
        const int digits = escaped == u'x' ? 2 : escaped == u'u' ? 4 : escaped == u'U' ? 8 : 0;
        if (digits > 0) {
            // Appends the code point the hex digits give, as one or two UTF-16 units, then skips
            // past the digits.
            value += QStringView(QChar::fromUcs4(text.sliced(i + 1, digits).toUInt(nullptr, 16)));
            i += digits;
        } else {
            value += escaped == u'n' ? QChar(u'\n') : escaped == u't' ? QChar(u'\t') : escaped;
        }
    }
    // Text with no closing quote gives nothing, and conformance_data then fails for that case's
    // path.
    return std::nullopt;
}

// feedparser gives titles as HTML; a note shows text. Tags go and the five
// references of the XML spelling resolve.
QString textOfHtmlTitle(QString html)
{
    // Drops everything from each "<" to the next ">". For example, "<b>Tom</b> & co" becomes "Tom
    // & co".
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // &amp; is replaced last. Were it first, "&amp;lt;" would become "&lt;" and then "<",
    // resolving one reference twice.
    for (const auto &[reference, character] : { std::pair { "&lt;", "<" }, { "&gt;", ">" },
             { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } })
        html.replace(QLatin1String(reference), QLatin1String(character));
    return html;
}

QString corporaRoot()
{
    // An explicit corpora directory wins. Otherwise the shared corpora are looked for beside the
    // source tree, one level up.
    QString root = qEnvironmentVariable("CORVANE_CORPORA_DIR");
    if (root.isEmpty())
        root = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/../shared/corpora");
    // Both choices lead into the same feeds-feedparser/tests folder, which holds the folders that
    // conformance_data and encodingConformance_data list.
    return root + QStringLiteral("/feeds-feedparser/tests");
}

} // namespace

// QtTest runs each _data slot to build named rows, then calls the slot of the same name once per
// row, and QFETCH reads that row's columns.
class TestFeedParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data();
    void formats();
    void oneArticlePerNote_data();
    void oneArticlePerNote();
    void jsonFeeds_data();
    void jsonFeeds();
    void jsonSyntaxErrors_data();
    void jsonSyntaxErrors();
    void codePagesAsBrowsersNameThem_data();
    void codePagesAsBrowsersNameThem();
    void everyLabelNamesAnEncodingTheConverterKnows();
    void shiftJisAsBrowsersDecodeIt_data();
    void shiftJisAsBrowsersDecodeIt();
    void shiftJisFeedWithBytesWithoutCharacters();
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
    // The Atom 0.3 namespace counts as Atom as well. There the alternate link is found even though
    // it carries a type and a rel.
    QTest::newRow("Atom 0.3 namespace") << QByteArray(
        R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#"><title>Blog</title>)"
        R"(<entry><title type="text/plain">First</title>)"
        R"(<link rel="alternate" type="text/html" href="http://blog.example/1"/></entry></feed>)")
                                        << kFeedAddress << first;
    // Atom elements are known by their namespace, not by a prefix, so a prefixed feed reads like
    // an unprefixed one.
    QTest::newRow("Atom: prefixed elements")
        << QByteArray(R"(<a:feed xmlns:a="http://www.w3.org/2005/Atom"><a:entry><a:title>First</a:title>)"
                      R"(<a:link href="http://blog.example/1"/></a:entry></a:feed>)")
        << kFeedAddress << first;
    // Links with rel edit or replies are passed over. The alternate's href is trimmed of its
    // blanks, and a plain link after the alternate does not replace it.
    QTest::newRow("Atom: the alternate link, not the ones before it") << atom(
        R"(<entry><link rel="edit" href="http://blog.example/edit/1"/><link rel="replies" href="x"/>)"
        R"(<title>First</title><link rel="alternate" type="text/html" href=" http://blog.example/1 "/>)"
        R"(<link href="http://blog.example/later"/></entry>)") << kFeedAddress
                                                                      << first;
    // A self link is passed over, and a link with no rel counts as the alternate.
    QTest::newRow("Atom: a link without rel")
        << atom(R"(<entry><title>First</title><link rel="self" href="http://blog.example/self"/>)"
                R"(<link type="text/html" href="http://blog.example/1"/></entry>)")
        << kFeedAddress << first;
    // Title and link come from the same entry. The first entry has only an edit link, so it is
    // skipped whole, and its title "First" is not kept.
    QTest::newRow("Atom: an entry with only an edit link gives way to the next, title and all") << atom(
        R"(<entry><title>First</title><link rel="edit" href="http://blog.example/edit"/></entry>)"
        + second) << kFeedAddress << article("Second", "http://blog.example/2");
    // A feed with no namespace is still read as Atom, and a title with mode="escaped" is still a
    // title.
    QTest::newRow("Atom without a namespace, as its drafts wrote it") << QByteArray(
        R"(<feed version="0.3"><title>Blog</title><entry><title mode="escaped">First</title>)"
        R"(<link rel="alternate" type="text/html" href="http://blog.example/1"/></entry></feed>)")
                                                                      << kFeedAddress << first;
    // With no link, the id stands in when it is a web address.
    QTest::newRow("Atom without a namespace: its id")
        << QByteArray(R"(<feed><entry><title>First</title><id>http://blog.example/1</id></entry></feed>)")
        << kFeedAddress << first;
    // A feed element in any other namespace is not Atom, so nothing is found.
    QTest::newRow("a feed element in another namespace is no Atom")
        << QByteArray(R"(<feed xmlns="http://blog.example/ns"><entry><title>First</title>)"
                      R"(<link href="http://blog.example/1"/></entry></feed>)")
        << kFeedAddress << kParseFailed;
    // An alternate link without href gives way to the next link in the same entry.
    QTest::newRow("Atom: an alternate link without href is passed over") << atom(
        R"(<entry><title>First</title><link rel="alternate"/><link href="http://blog.example/1"/></entry>)")
                                                                         << kFeedAddress << first;
    // With no title and no summary or content, the link's address is used as the title too.
    QTest::newRow("Atom: entry without title or text: its link is its title")
        << atom(R"(<entry><link href="http://blog.example/1"/></entry>)") << kFeedAddress
        << article("http://blog.example/1", "http://blog.example/1");
    // The entry's only id "1" is no web address. The feed-level link must not be borrowed, so the
    // row fails.
    QTest::newRow("Atom: the feed's own title and link are not the entry's")
        << atom(R"(<entry><id>1</id></entry>)") << kFeedAddress << kParseFailed;
    // Matching is by namespace, so an element named entry in another namespace is skipped, along
    // with its title.
    QTest::newRow("Atom: an element in another namespace named like an entry")
        << atom(R"(<x:entry xmlns:x="http://other.example/"><x:title>No</x:title></x:entry>)" + entry)
        << kFeedAddress << first;

    // Atom titles by their type.
    const auto titled = [](const QByteArray &title) {
        return atom("<entry>" + title + R"(<link href="http://blog.example/1"/></entry>)");
    };
    // Text-type titles have their XML references resolved once, so &lt;b&gt; shows as literal
    // "<b>". Blanks at both ends are trimmed.
    QTest::newRow("title type text keeps markup characters as text")
        << titled(R"(<title type="text">  Tom &amp; &lt;b&gt;Jerry&lt;/b&gt; </title>)") << kFeedAddress
        << article("Tom & <b>Jerry</b>", "http://blog.example/1");
    // HTML titles are unescaped twice: first as XML, then as HTML. Numeric references become
    // characters, <b> and <br/> vanish and leave no blank, a lone "<" before a space stays text,
    // and an unknown named reference stays as written.
    QTest::newRow("title type html: markup removed, references resolved") << titled(
        R"(<title type="html">&lt;b&gt;Tom&lt;/b&gt; &amp;amp; Jerry&amp;hellip; &amp;#x4E2D;&lt;br/&gt;&amp;#25991; 1 &lt; 2 &amp;unknown;</title>)")
                                                                          << kFeedAddress
                                                                          << article(QStringLiteral(
                                                                                         "Tom & Jerry… 中文 "
                                                                                         "1 < 2 &unknown;"),
                                                                                 "http://blog.example/1");
    // The CDATA holds raw HTML. Its tags and comment are dropped and its &amp; resolves, leaving
    // "Fish & chips".
    QTest::newRow("title type html in CDATA")
        << titled(R"(<title type="html"><![CDATA[<em>Fish</em> &amp; <!-- no -->chips]]></title>)")
        << kFeedAddress << article("Fish & chips", "http://blog.example/1");
    // For xhtml, the title is the text of the div's content with the markup gone, and
    // &lt;blink&gt; shows as literal text.
    QTest::newRow("title type xhtml: the text of its content") << titled(
        R"(<title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">History of the <b>&lt;blink&gt;</b> tag</div></title>)")
                                                               << kFeedAddress
                                                               << article("History of the <blink> tag",
                                                                      "http://blog.example/1");
    // Atom 0.3's mode="base64" decodes the title's bytes after the blanks around them are trimmed.
    QTest::newRow("title in base64, Atom 0.3 mode")
        << titled(R"(<title type="text/plain" mode="base64"> 5Lit5paH </title>)") << kFeedAddress
        << article(QStringLiteral("中文"), "http://blog.example/1");
    // The row expects text that cannot be base64 under a binary type to be kept as it is, not
    // dropped.
    QTest::newRow("title under a binary type that is no base64 stays as it is")
        << titled(R"(<title type="application/octet-stream">not base64!</title>)") << kFeedAddress
        << article("not base64!", "http://blog.example/1");
    // Each "&lt;i&gt;a" unit leaves one "a" once the tags go, so 32768 units give exactly 32768
    // characters. That length is accepted here, while a JSON title of 32769 fails.
    QTest::newRow("the longest title a note carries")
        << titled("<title type=\"html\">" + QByteArray("&lt;i&gt;a").repeated(32768) + "</title>")
        << kFeedAddress << article(QString(32768, u'a'), "http://blog.example/1");
    // 100,000 ten-byte units are 1,000,000 bytes, whose text of 100,000 characters is over the
    // title limit, so the whole parse fails.
    QTest::newRow("a 1 MB html title")
        << titled("<title type=\"html\">" + QByteArray("&lt;i&gt;a").repeated(100'000) + "</title>")
        << kFeedAddress << kParseFailed;
    // Swaps the link for one whose path alone is 32768 characters, which makes the whole address
    // longer than that. The row expects a link over the limit to fail the parse rather than be
    // cut.
    QTest::newRow("a link over 32768 characters")
        << titled("<title>First</title>").replace("blog.example/1", "blog.example/" + QByteArray(32768, 'x'))
        << kFeedAddress << kParseFailed;

    // RSS 1.0.
    const QByteArray rdfItem = R"(<item rdf:about="http://blog.example/1"><title>First</title>)"
                               "<link>http://blog.example/1</link></item>\n";
    // Only the first item counts, and the second item's title and link are ignored.
    QTest::newRow("RSS 1.0: the first item")
        << rdf(rdfItem + "<item><title>Second</title><link>http://blog.example/2</link></item>")
        << kFeedAddress << first;
    // The RSS 0.90 namespace serves as the item namespace in place of RSS 1.0's.
    QTest::newRow("RSS 0.90 namespace")
        << rdf(rdfItem, "http://my.netscape.com/rdf/simple/0.9/") << kFeedAddress << first;
    // An item without a link is skipped together with its title, so title and link both come from
    // the next item.
    QTest::newRow("RSS 1.0: title and link of the same item")
        << rdf("<item><title>Unlinked</title></item>" + rdfItem) << kFeedAddress << first;
    // Builds an empty RDF document and moves an item inside the channel. RSS 1.0 items count only
    // as siblings of the channel, so nothing is found.
    QTest::newRow("RSS 1.0: items inside the channel do not count") << rdf("").replace(
        "</channel>", "<item><title>In</title><link>http://blog.example/in</link></item></channel>")
                                                                    << kFeedAddress << kParseFailed;
    // xmlns="" takes the item out of the RSS namespace, so it is no RSS 1.0 item.
    QTest::newRow("RSS 1.0: items in no namespace do not count")
        << rdf("<item xmlns=\"\"><title>No</title><link>http://blog.example/no</link></item>") << kFeedAddress
        << kParseFailed;

    // RSS 2.0 guid.
    QTest::newRow("guid stands in when no item has a link")
        << rss("<item><title>First</title><guid> http://blog.example/1 </guid></item>"
               "<item><title>Second</title><guid>http://blog.example/2</guid></item>")
        << kFeedAddress << first;
    // An explicit isPermaLink="true" counts the same as no attribute.
    QTest::newRow("guid with isPermaLink=\"true\"")
        << rss(R"(<item><title>First</title><guid isPermaLink="true">http://blog.example/1</guid></item>)")
        << kFeedAddress << first;
    // isPermaLink="false" rules the guid out as an address even when it looks like one.
    QTest::newRow("guid with isPermaLink=\"false\" is no address")
        << rss(R"(<item><title>First</title><guid isPermaLink="false">http://blog.example/1</guid></item>)")
        << kFeedAddress << kParseFailed;
    // A tag: URI is no web address, so it cannot lead a note.
    QTest::newRow("guid that is no web address")
        << rss("<item><title>First</title><guid>tag:blog.example,2024:1</guid></item>") << kFeedAddress
        << kParseFailed;
    // The first item has neither link nor guid. The second item supplies both the guid and the
    // title.
    QTest::newRow("a later item's guid, with that item's title") << rss(
        "<item><title>First</title></item><item><title>Second</title><guid>http://blog.example/2</guid></"
        "item>") << kFeedAddress << article("Second", "http://blog.example/2");
    // Candidates are taken item by item, so the first item's guid wins over the second item's
    // link.
    QTest::newRow("the first item's guid before a later item's link")
        << rss("<item><title>First</title><guid>http://blog.example/guid</guid></item>"
               + item("Second", "http://blog.example/2"))
        << kFeedAddress << article("First", "http://blog.example/guid");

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
    // RSS items honour xml:base the same way Atom entries do.
    QTest::newRow("xml:base applies to RSS too")
        << rss("<item xml:base=\"http://other.example/x/\"><title>First</title><link>1</link></item>")
        << kFeedAddress << article("First", "http://other.example/x/1");
    // An xml:base on the title does not reach its sibling link, so "/1" resolves against the
    // feed's address.
    QTest::newRow("xml:base of a sibling does not apply")
        << atom(R"(<entry><title xml:base="http://other.example/">First</title><link href="/1"/></entry>)")
        << kFeedAddress << first;
    // An absolute link is only trimmed. Its scheme and host case, its dot segments and its percent
    // escapes all stay as written.
    QTest::newRow("an absolute link stays exactly as written")
        << rss(item("First", " HTTP://Blog.Example/a/../%7e1 ")) << kFeedAddress
        << article("First", "HTTP://Blog.Example/a/../%7e1");
    // mailto: is no web address, so the entry has no link a note can carry.
    QTest::newRow("a link of another scheme is never the note's link")
        << atom(R"(<entry><title>First</title><link href="mailto:me@blog.example"/></entry>)") << kFeedAddress
        << kParseFailed;
    // The empty address column gives the source no base to resolve against.
    QTest::newRow("a relative link with no base")
        << rss(item("First", "/posts/1")) << QString() << kParseFailed;
    // A base that is no web address makes the resolved link unusable, and the row expects the
    // parse to fail.
    QTest::newRow("a relative link under an xml:base that is no web address")
        << atom(R"(<entry xml:base="urn:x:y"><title>First</title><link href="1"/></entry>)") << kFeedAddress
        << kParseFailed;
    // A link of blanks trims to nothing, and that is no link.
    QTest::newRow("an empty RSS link is no link") << rss(item("First", " ")) << kFeedAddress << kParseFailed;
    // An empty href gives no usable link, and here no other candidate exists.
    QTest::newRow("an empty Atom href is no usable link")
        << atom(R"(<entry><title>First</title><link href=""/></entry>)") << kFeedAddress << kParseFailed;

    // Only web addresses lead a note: a link of another scheme gives way to
    // the next candidate.
    QTest::newRow("javascript: RSS link, the guid stands in")
        << rss("<item><title>First</title><link>javascript:void(0)</link>"
               "<guid>http://blog.example/1</guid></item>")
        << kFeedAddress << first;
    // A urn: link and no other candidate skips the item, so both title and link come from the next
    // one.
    QTest::newRow("urn: RSS link, the next item stands in, its title too")
        << rss("<item><title>First</title><link>urn:x:1</link></item>"
               + item("Second", "http://blog.example/2"))
        << kFeedAddress << article("Second", "http://blog.example/2");
    QTest::newRow("tag: Atom link, the next alternate stands in")
        << atom(R"(<entry><title>First</title><link href="tag:blog.example,2024:1"/>)"
                R"(<link rel="alternate" href="/1"/></entry>)")
        << "http://blog.example/feed" << first;
    // In RSS 1.0, a link that is no web address has nothing to give way to, so the row fails.
    QTest::newRow("RSS 1.0 link that is no web address")
        << rdf("<item><title>First</title><link>urn:x:1</link></item>") << kFeedAddress << kParseFailed;
    // Scheme matching ignores case, so HTTPS counts as a web address, and the link is kept exactly
    // as written.
    QTest::newRow("https links lead a note too")
        << rss(item("First", "HTTPS://blog.example/1")) << kFeedAddress
        << article("First", "HTTPS://blog.example/1");

    // Atom links in RSS items, as .NET's syndication writer emits them.
    const QByteArray a10 = R"( xmlns:a10="http://www.w3.org/2005/Atom")";
    // The a10 prefix binds the Atom namespace. An Atom link inside an RSS item stands in when the
    // item has no link of its own, and the guid that is no permalink is ignored.
    QTest::newRow("an Atom link in an RSS item without a link") << QByteArray(R"(<rss version="2.0")" + a10
        + R"(><channel><item><guid isPermaLink="false">1</guid>)"
          R"(<a10:link href="http://blog.example/1"/><title>First</title></item></channel></rss>)")
                                                                << kFeedAddress << first;
    // The item's own RSS link wins even though the Atom link comes earlier in the document.
    QTest::newRow("an RSS item's own link before its Atom link") << QByteArray(R"(<rss version="2.0")" + a10
        + R"(><channel><item><a10:link href="http://blog.example/atom"/><title>First</title>)"
          R"(<link>http://blog.example/1</link></item></channel></rss>)")
                                                                 << kFeedAddress << first;
    // The first item has no link of any kind, so the second item is used. It has no title, so its
    // link serves as the title.
    QTest::newRow("an Atom link of the second RSS item: that item, never the first's title")
        << QByteArray(R"(<rss version="2.0")" + a10
               + R"(><channel><item><title>First</title></item>)"
                 R"(<item><a10:link href="http://blog.example/2"/></item></channel></rss>)")
        << kFeedAddress << article("http://blog.example/2", "http://blog.example/2");
    // An Atom link with rel="self" is no article link, and the item has nothing else.
    QTest::newRow("an Atom self link in an RSS item is no link") << QByteArray(R"(<rss version="2.0")" + a10
        + R"(><channel><item><title>First</title><a10:link rel="self" href="http://blog.example/s"/>)"
          R"(</item></channel></rss>)") << kFeedAddress << kParseFailed;

    // Atom: which alternate, and the id.
    QTest::newRow("Atom: the text/html alternate before an earlier one of another type")
        << atom(R"(<entry><title>First</title><link rel="alternate" type="audio/mpeg" href="/1.mp3"/>)"
                R"(<link rel="alternate" type="text/html; charset=utf-8" href="/1"/></entry>)")
        << kFeedAddress << first;
    // A link with no type counts as the page, so the first one wins over a later explicit
    // text/html.
    QTest::newRow("Atom: an alternate without a type counts as the page")
        << atom(R"(<entry><title>First</title><link href="/1"/><link type="text/html" href="/2"/></entry>)")
        << kFeedAddress << first;
    // When a link of another type is the only candidate, it is used, resolved as usual.
    QTest::newRow("Atom: another type when it is the only alternate")
        << atom(R"(<entry><title>First</title><link type="application/pdf" href="/1.pdf"/></entry>)")
        << kFeedAddress << article("First", "http://blog.example/1.pdf");
    // The id is trimmed of its blanks before it serves as the link.
    QTest::newRow("Atom: the id when there is no link")
        << atom(R"(<entry><id> http://blog.example/1 </id><title>First</title></entry>)") << kFeedAddress
        << first;
    // The mailto: link is passed over, and the id stands in.
    QTest::newRow("Atom: the id after a link that is no web address") << atom(
        R"(<entry><link href="mailto:a@blog.example"/><title>First</title>)"
        R"(<id>http://blog.example/1</id></entry>)") << kFeedAddress << first;
    // A usable link beats the id even when the id comes first.
    QTest::newRow("Atom: a link before the id")
        << atom(R"(<entry><id>http://blog.example/id</id><title>First</title><link href="/1"/></entry>)")
        << kFeedAddress << first;
    // A tag: id is no web address, and the entry has no other link.
    QTest::newRow("Atom: an id that is no web address")
        << atom(R"(<entry><id>tag:blog.example,2024:1</id><title>First</title></entry>)") << kFeedAddress
        << kParseFailed;
    // An id is not resolved against any base, so "/1" is not an address.
    QTest::newRow("Atom: an id that is a relative reference")
        << atom(R"(<entry><id>/1</id><title>First</title></entry>)") << kFeedAddress << kParseFailed;

    // Entries without a title: one is made of their text.
    QTest::newRow("RSS: the description's text, markup dropped and blanks collapsed")
        << rss("<item><description>&lt;p&gt;Hello &lt;b&gt;big&lt;/b&gt;\n  world&amp;amp;co&lt;/p&gt;"
               "&lt;p&gt;again&amp;nbsp;&amp;#x4E2D;&lt;br/&gt;end&lt;/p&gt;</description>"
               "<link>http://blog.example/1</link></item>")
        << kFeedAddress
        << article(QStringLiteral("Hello big world&co again 中 end"), "http://blog.example/1");
    // The CDATA holds raw HTML, whose tags go, leaving "Toot @me".
    QTest::newRow("RSS: the description in CDATA")
        << rss("<item><link>http://blog.example/1</link><description><![CDATA[<p>Toot <a href=\"x\">"
               "@<span>me</span></a></p>]]></description></item>")
        << kFeedAddress << article("Toot @me", "http://blog.example/1");
    // The title comes only from the item that gave the link, never from a later item.
    QTest::newRow("RSS: a later item's title is never the note's") << rss(
        "<item><description>Text</description><link>http://blog.example/1</link></item>"
        "<item><title>Second</title></item>") << kFeedAddress << article("Text", "http://blog.example/1");
    // A title of blanks is still a title, and it trims to "", unlike JSON, where a blank title
    // counts as none.
    QTest::newRow("RSS: an empty title is a title") << rss(
        "<item><title> </title><description>Text</description><link>http://blog.example/1</link></item>")
                                                    << kFeedAddress << article("", "http://blog.example/1");
    // A description that is only an image tag has no text, so the link serves as the title.
    QTest::newRow("RSS: no title and no text: the link") << rss(
        "<item><link>http://blog.example/1</link><description> &lt;img src='a.png'/&gt; </description>"
        "</item>") << kFeedAddress << article("http://blog.example/1", "http://blog.example/1");
    // An empty link leaves nothing to use, not even as a title.
    QTest::newRow("RSS: no title, no text and an empty link")
        << rss("<item><link></link></item>") << kFeedAddress << kParseFailed;
    // The description of a later item never stands in for the first item's title.
    QTest::newRow("RSS: only the first item's description")
        << rss("<item><link>http://blog.example/1</link></item><item><description>Later</description></item>")
        << kFeedAddress << article("http://blog.example/1", "http://blog.example/1");
    // 40 x, a blank and 38 y make 79 characters.
    const QString eighty = QString(40, u'x') + QStringLiteral(" ") + QString(38, u'y');
    // The text is 86 characters, over 80. The first 79 are exactly eighty, so the title is eighty
    // plus "…", 80 characters in all.
    QTest::newRow("cut at 80 characters with an ellipsis")
        << rss("<item><link>http://blog.example/1</link><description>" + eighty.toUtf8()
               + " z tail"
                 "</description></item>")
        << kFeedAddress << article(eighty + QStringLiteral("…"), "http://blog.example/1");
    // Exactly 80 characters fit, so no ellipsis is added.
    QTest::newRow("80 characters stay whole")
        << rss("<item><link>http://blog.example/1</link><description>" + eighty.toUtf8()
               + "z"
                 "</description></item>")
        << kFeedAddress << article(eighty + QStringLiteral("z"), "http://blog.example/1");
    // 100 copies of one CJK character, with no blanks to break at.
    const QString chinese = QString(100, QChar(0x6587));
    // The cut falls at 79 characters, plus the ellipsis, even though there is no word break.
    QTest::newRow("Chinese text cut at 80 characters")
        << rss("<item><link>http://blog.example/1</link><description>" + chinese.toUtf8()
               + "</description></item>")
        << kFeedAddress << article(chinese.left(79) + QStringLiteral("…"), "http://blog.example/1");
    // U+1F600 spans two UTF-16 units, at positions 78 and 79.
    const QString beforeEmoji(78, u'a');
    // left(79) would end between the two halves of U+1F600, so the cut falls back to 78
    // characters.
    QTest::newRow("never cut inside a character")
        << rss("<item><link>http://blog.example/1</link><description>" + beforeEmoji.toUtf8()
               + "\xF0\x9F\x98\x80 and more text</description></item>")
        << kFeedAddress << article(beforeEmoji + QStringLiteral("…"), "http://blog.example/1");
    // left(79) would keep the "e" but lose its combining acute, so both go and the title keeps 78
    // characters.
    QTest::newRow("never between a letter and its combining mark")
        << rss("<item><link>http://blog.example/1</link><description>" + QByteArray(78, 'a')
               + "e\xCC\x81 and more text</description></item>")
        << kFeedAddress << article(QString(78, u'a') + QStringLiteral("…"), "http://blog.example/1");
    // One cluster longer than a title: a letter under astral combining marks,
    // each two UTF-16 units, the 40th of them at units 78 and 79.
    const QString underMarks = QStringLiteral("a\u0301") + QString::fromUcs4(U"\U0001D167").repeated(60);
    // With no cluster boundary to fall back to, the cut lands at a code point boundary. left(79)
    // would split a surrogate pair, so 78 units remain.
    QTest::newRow("one character longer than a title, never cut inside a surrogate pair")
        << rss("<item><link>http://blog.example/1</link><description>" + underMarks.toUtf8()
               + "</description></item>")
        << kFeedAddress << article(underMarks.left(78) + QStringLiteral("…"), "http://blog.example/1");
    // 1,200,000 copies of the 9-byte escaped tag are about 10.8 MB, with the only text at the very
    // end. The row expects the link as the title, not that text.
    QTest::newRow("a titleless item whose description is 10 MB of markup")
        << rss("<item><link>http://blog.example/1</link><description>"
               + QByteArray("&lt;b&gt;").repeated(1'200'000) + "text</description></item>")
        << kFeedAddress << article("http://blog.example/1", "http://blog.example/1");
    // The title is 16 copies of "word ", 80 characters, trimmed to 79, plus the ellipsis. The 10
    // MB must still be read through.
    QTest::newRow("a titleless item whose description is 10 MB of text")
        << rss("<item><link>http://blog.example/1</link><description>"
               + QByteArray("word ").repeated(2'000'000) + "</description></item>")
        << kFeedAddress << article(QByteArray("word ").repeated(16).trimmed() + "…", "http://blog.example/1");
    // RSS 1.0 items use their description the same way when they have no title.
    QTest::newRow("RSS 1.0: the description")
        << rdf("<item><description>Short note</description><link>http://blog.example/1</link></item>")
        << kFeedAddress << article("Short note", "http://blog.example/1");
    // The summary wins over the content even though the content comes first. The summary is text,
    // so its "<as text>" stays literal.
    QTest::newRow("Atom: the summary before the content") << atom(
        R"(<entry><content type="html">&lt;p&gt;Content&lt;/p&gt;</content><summary>Summary &lt;as text&gt;</summary>)"
        R"(<link href="/1"/></entry>)") << kFeedAddress
                                                          << article("Summary <as text>",
                                                                 "http://blog.example/1");
    // An empty summary gives no text, so the HTML content is used, without its tags.
    QTest::newRow("Atom: an empty summary, the content") << atom(
        R"(<entry><summary/><content type="html">&lt;p&gt;Content&lt;/p&gt;</content>)"
        R"(<link href="/1"/></entry>)") << kFeedAddress << article("Content", "http://blog.example/1");
    // The paragraph boundary leaves a blank, while the inline <b> joins its text to its neighbour.
    QTest::newRow("Atom: xhtml content, its paragraphs apart")
        << atom(R"(<entry><content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>One)"
                R"(<b>two</b></p><p>three</p></div></content><link href="/1"/></entry>)")
        << kFeedAddress << article("Onetwo three", "http://blog.example/1");
    // Content with src lives elsewhere, so it gives no title text, and the link is used.
    QTest::newRow("Atom: content elsewhere holds no text")
        << atom(R"(<entry><content src="http://blog.example/1.txt"/><link href="/1"/></entry>)")
        << kFeedAddress << article("http://blog.example/1", "http://blog.example/1");
    // Content of a binary media type is not read as text.
    QTest::newRow("Atom: binary content holds no text")
        << atom(R"(<entry><content type="image/png">iVBORw0KGgo=</content><link href="/1"/></entry>)")
        << kFeedAddress << article("http://blog.example/1", "http://blog.example/1");
    // As in RSS, an empty Atom title is a title, so the summary is not used.
    QTest::newRow("Atom: an empty title is a title")
        << atom(R"(<entry><title/><summary>Text</summary><link href="/1"/></entry>)") << kFeedAddress
        << article("", "http://blog.example/1");

    // RSS 0.9x as it was written, and RSS 2.0 in a namespace.
    const QByteArray netscape = R"(<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" )"
                                R"("http://my.netscape.com/publish/formats/rss-0.91.dtd">)";
    // A channel with only its own title and link, followed by two items as its siblings, linked as
    // "/1" and "/2".
    const QByteArray besideChannel = "<channel><title>Blog</title><link>http://blog.example/</link></channel>"
        + item("First", "/1") + item("Second", "/2");
    // Version 0.91 takes items beside the channel, so "/1" resolves to the first article.
    QTest::newRow("RSS 0.91: items beside the channel")
        << QByteArray(R"(<rss version="0.91">)" + besideChannel + "</rss>") << kFeedAddress << first;
    // With no version attribute, the Netscape RSS 0.91 document type alone is enough to allow
    // items beside the channel.
    QTest::newRow("RSS 0.91 by its document type alone: items beside the channel")
        << QByteArray(netscape + "<rss>" + besideChannel + "</rss>") << kFeedAddress << first;
    // A version of " 0.92" with a leading blank still counts. The item inside the channel comes
    // first in document order, so "In" wins.
    QTest::newRow("RSS 0.92: items in and beside the channel, in document order")
        << QByteArray(R"(<rss version=" 0.92">)"
               + QByteArray(besideChannel).replace("</channel>", item("In", "/0") + "</channel>") + "</rss>")
        << kFeedAddress << article("In", "http://blog.example/0");
    // RSS 2.0 counts only items inside the channel, and here there are none.
    QTest::newRow("RSS 2.0: items beside the channel do not count")
        << QByteArray(R"(<rss version="2.0">)" + besideChannel + "</rss>") << kFeedAddress << kParseFailed;
    // RSS 2.0 in the Userland namespace: the items must then be in that namespace too.
    QTest::newRow("RSS 2.0 in Userland's namespace") << QByteArray(
        R"(<rss version="2.0" xmlns="http://backend.userland.com/rss2"><channel>)" + item("First", "/1")
        + "</channel></rss>") << kFeedAddress << first;
    // Elements are matched by namespace, so a prefix for the RSS 2.0 namespace reads the same.
    QTest::newRow("RSS 2.0 in a prefixed namespace")
        << QByteArray(R"(<r:rss version="2.0" xmlns:r="http://backend.userland.com/rss2"><r:channel><r:item>)"
                      R"(<r:title>First</r:title><r:link>/1</r:link></r:item></r:channel></r:rss>)")
        << kFeedAddress << first;
    // dc:title is in another namespace and is ignored. The title comes from the RSS title element.
    QTest::newRow("RSS 2.0 in a namespace: other namespaces still do not match")
        << QByteArray(R"(<rss version="2.0" xmlns="http://backend.userland.com/rss2")"
                      R"( xmlns:dc="http://purl.org/dc/elements/1.1/"><channel><item><dc:title>No</dc:title>)"
                      R"(<title>First</title><link>/1</link></item></channel></rss>)")
        << kFeedAddress << first;

    // At most 1,000 levels of elements, counted from the document element.
    const auto nestedAfterAnItem = [](int levels) {
        // rss and channel are levels 1 and 2, so levels − 2 <a> elements make the deepest one sit
        // at exactly `levels`. For 1000, that is 998 nested a elements.
        return "<rss><channel>" + item("First", "http://blog.example/1")
            + QByteArray("<a>").repeated(levels - 2) + QByteArray("</a>").repeated(levels - 2)
            + "</channel></rss>";
    };
    // 1,000 levels is the deepest document accepted.
    QTest::newRow("1,000 levels of elements") << nestedAfterAnItem(1000) << kFeedAddress << first;
    // One level more fails the whole parse, even though a valid item has already been read before
    // the deep part.
    QTest::newRow("1,001 levels of elements after a valid item")
        << nestedAfterAnItem(1001) << kFeedAddress << kParseFailed;
    // Far deeper nesting must fail the same way, without exhausting the stack.
    QTest::newRow("100,000 levels of elements after a valid item")
        << nestedAfterAnItem(100'000) << kFeedAddress << kParseFailed;
}

void TestFeedParser::formats()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    // Each row is parsed against its own address column, and the outcome is compared through
    // describe().
    QCOMPARE(describe(parseLatestArticle(body, sourceAt(address))), expected);
}

// A note's title and link always describe the same article: both come from
// the first item or entry with a link a note can carry, in every format.
// With none, the feed fails as a linkless feed does.
void TestFeedParser::oneArticlePerNote_data()
{
    // Only RSS, Atom and JSON bodies appear here. The JSON rows rely on the parser telling the
    // format from the body alone.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // an article, or the reason of the failure

    // The outcome of every row in which the linked item is the one titled Fourth.
    const QString fourth = article("Fourth", "http://blog.example/4");
    // The reason text given when no item or entry has a usable link, compared word for word.
    const QString noLink = QStringLiteral("the newest entry has no link");

    // RSS 2.0.
    const QByteArray unlinked = R"(<item><title>First</title><guid isPermaLink="false">1</guid></item>)"
                                R"(<item><title>Second</title><guid isPermaLink="false">2</guid></item>)"
                                R"(<item><title>Third</title><description>3</description></item>)";
    // Three items without a usable link, by a non-permalink guid or by having none, are all passed
    // over until the fourth.
    QTest::newRow("RSS: items without a link before the fourth")
        << rss(unlinked + item("Fourth", "http://blog.example/4") + item("Fifth", "http://blog.example/5"))
        << fourth;
    // A permalink guid is enough, and it beats a later item's link.
    QTest::newRow("RSS: only the guid")
        << rss("<item><title>First</title><guid>http://blog.example/1</guid></item>"
               + item("Second", "http://blog.example/2"))
        << article("First", "http://blog.example/1");
    // A guid with isPermaLink="false" is passed over, even when it reads like an address.
    QTest::newRow("RSS: a guid that is no permalink leads nowhere") << rss(
        R"(<item><title>First</title><guid isPermaLink="false">http://blog.example/1</guid></item>)"
        + item("Fourth", "http://blog.example/4")) << fourth;
    // Unlike a link, a relative guid is not resolved, so "/1" is not an address.
    QTest::newRow("RSS: a relative guid is no address")
        << rss("<item><title>First</title><guid>/1</guid></item>" + item("Fourth", "http://blog.example/4"))
        << fourth;
    // The linked item has no title, so its own description makes the title. The earlier item's
    // title is not used.
    QTest::newRow("RSS: the linked item's own text makes its title")
        << rss("<item><title>First</title></item>"
               "<item><description>Own text</description><link>http://blog.example/2</link></item>")
        << article("Own text", "http://blog.example/2");
    // All three items lack a usable link, so the failure reason is compared in place of an
    // article.
    QTest::newRow("RSS: no item with a link") << rss(unlinked) << noLink;
    // An empty link element makes the item give way to the next one.
    QTest::newRow("RSS: an empty link gives way to a later item's")
        << rss("<item><title>First</title><link/></item>" + item("Fourth", "http://blog.example/4"))
        << fourth;
    // A link of blanks and line breaks trims to nothing and counts as empty.
    QTest::newRow("RSS: a link of blanks is empty too")
        << rss(item("First", " \n\t ") + item("Fourth", "http://blog.example/4")) << fourth;
    // Within one item, an empty link falls back to the guid before any later item is tried.
    QTest::newRow("RSS: an empty link gives way to the item's permalink guid") << rss(
        "<item><title>Fourth</title><link/><guid>http://blog.example/4</guid></item>"
        + item("Fifth", "http://blog.example/5")) << fourth;
    // A second link element in the same item is still a candidate after an empty first one.
    QTest::newRow("RSS: an empty link gives way to the item's second link element")
        << rss("<item><title>Fourth</title><link></link><link>http://blog.example/4</link></item>") << fourth;
    // The only item has an empty link, so the reason is that there is no link.
    QTest::newRow("RSS: only empty links") << rss("<item><title>First</title><link/></item>") << noLink;

    // RSS 1.0.
    QTest::newRow("RSS 1.0: the first item without a link")
        << rdf("<item><title>First</title></item><item><title>Fourth</title><link>/4</link></item>")
        << fourth;
    // A urn: link is passed over, and the next item with a web address is used.
    QTest::newRow("RSS 1.0: a link that is no web address")
        << rdf("<item><title>First</title><link>urn:x:1</link></item>"
               "<item><title>Fourth</title><link>http://blog.example/4</link></item>")
        << fourth;
    // An empty RSS 1.0 link counts as no link.
    QTest::newRow("RSS 1.0: an empty link")
        << rdf("<item><title>First</title><link/></item>"
               "<item><title>Fourth</title><link>http://blog.example/4</link></item>")
        << fourth;
    // Neither item has a link, so the parse fails with the no-link reason.
    QTest::newRow("RSS 1.0: no item with a link")
        << rdf("<item><title>First</title></item><item><title>Second</title></item>") << noLink;

    // Atom.
    QTest::newRow("Atom: the first entry without a link")
        << atom(R"(<entry><title>First</title><link rel="self" href="http://blog.example/self"/></entry>)"
                R"(<entry><title>Fourth</title><link href="/4"/></entry>)")
        << fourth;
    // A web-address id counts as the entry's link, so the first entry wins.
    QTest::newRow("Atom: only the id")
        << atom(R"(<entry><title>First</title><id>http://blog.example/1</id></entry>)"
                R"(<entry><title>Fourth</title><link href="/4"/></entry>)")
        << article("First", "http://blog.example/1");
    // A tag: id is passed over, and the next entry's web-address id is used.
    QTest::newRow("Atom: an id that is no web address")
        << atom(R"(<entry><title>First</title><id>tag:blog.example,2024:1</id></entry>)"
                R"(<entry><title>Fourth</title><id>http://blog.example/4</id></entry>)")
        << fourth;
    // An href of a blank counts as empty, so the same entry's id stands in.
    QTest::newRow("Atom: an empty href gives way to the entry's id") << atom(
        R"(<entry><title>Fourth</title><link href=" "/><id>http://blog.example/4</id></entry>)"
        R"(<entry><title>Fifth</title><link href="/5"/></entry>)") << fourth;
    // Neither a urn: id nor no link at all gives a web address.
    QTest::newRow("Atom: no entry with a link")
        << atom(R"(<entry><title>First</title><id>urn:1</id></entry><entry><title>Second</title></entry>)")
        << noLink;

    // JSON Feed.
    const auto json = [](const QByteArray &items) { return R"({"items": [)" + items + "]}"; };
    // Unlike Atom, a JSON item's id never stands in for its url.
    QTest::newRow("JSON: the first item without a url")
        << json(R"({"title": "First", "id": "http://blog.example/1"}, {"title": "Fourth", "url": "/4"})")
        << fourth;
    // A javascript: url gives way to the next item, which has only an external_url.
    QTest::newRow("JSON: a url that leads nowhere")
        << json(R"({"title": "First", "url": "javascript:void 0"}, )"
                R"({"title": "Fourth", "external_url": "http://blog.example/4"})")
        << fourth;
    // A string and an array in the items list are skipped without failing the feed.
    QTest::newRow("JSON: items that are no objects are passed over")
        << json(R"("http://blog.example/1", [], {"title": "Fourth", "url": "/4"})") << fourth;
    // Within one item, an empty url falls back to external_url.
    QTest::newRow("JSON: an empty url gives way to external_url")
        << json(R"({"title": "Fourth", "url": "", "external_url": "http://blog.example/4"})") << fourth;
    // A url of a blank counts as empty, so the next item is used.
    QTest::newRow("JSON: an empty url gives way to a later item's")
        << json(R"({"title": "First", "url": " "}, {"title": "Fourth", "url": "/4"})") << fourth;
    // A url that is a number is no url.
    QTest::newRow("JSON: no item with a url")
        << json(R"({"title": "First"}, {"title": "Second", "url": 4})") << noLink;
    // When the first item has neither a url nor a title, the reason names the missing title.
    QTest::newRow("JSON: no item with a url, the first without a title either")
        << json(R"({"id": "1"}, {"title": "Second"})") << QStringLiteral("the newest entry has no title");
}

void TestFeedParser::oneArticlePerNote()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // Every row is parsed against the same feed address.
    const FeedParseResult result = parseLatestArticle(body, sourceAt(kFeedAddress));

    // For a failure, the reason itself is compared. For an article, the comparison goes through
    // describe().
    if (const auto *failed = std::get_if<FeedParseFailed>(&result))
        QCOMPARE(failed->reason, expected);
    else
        QCOMPARE(describe(result), expected);
}

// JSON Feed 1.0 and 1.1, known by its opening brace or its media type.
void TestFeedParser::jsonFeeds_data()
{
    // The body's format is worked out from its bytes, and contentType is also given to the parser.
    // The JSON rows show that the media type does not overrule the body.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");

    const QString first = article("First", "http://blog.example/1");
    // A JSON Feed with a feed-level title and home page, which must never be taken for an item's.
    // The version defaults to 1.1.
    const auto feed
        = [](const QByteArray &items, const QByteArray &version = "https://jsonfeed.org/version/1.1") {
              return R"({"version": ")" + version
                  + R"(", "title": "Blog", "home_page_url": "http://blog.example/",)" + R"( "items": [)"
                  + items + "]}";
          };
    const QByteArray second = R"({"id": "2", "title": "Second", "url": "http://blog.example/2"})";
    // The second item is never read for the note once the first has a url.
    QTest::newRow("the first item") << feed(
        R"({"id": "1", "title": "First", "url": "http://blog.example/1"}, )" + second)
                                    << QByteArray() << first;
    // Leading blanks and a UTF-8 byte order mark come before the brace. The title " First\n" and
    // the padded url are both trimmed.
    QTest::newRow("version 1, as application/feed+json, blanks and a mark first") << " \r\n\xEF\xBB\xBF"
            + feed(R"({"id": "1", "title": " First\n", "url": " http://blog.example/1 "})",
                "https://jsonfeed.org/version/1") << QByteArray("application/feed+json; charset=utf-8")
                                                                                  << first;
    QTest::newRow("text escaped as JSON writes it")
        << feed(R"({"title": "Tom \u0026 \"Jerry\" \u4e2d\ud83d\ude00", "url": "http://blog.example/1"})")
        << QByteArray() << article(QStringLiteral("Tom & \"Jerry\" 中😀"), "http://blog.example/1");
    QTest::newRow("a relative url against the feed's address")
        << feed(R"({"title": "First", "url": "../1"})") << QByteArray() << first;
    // external_url is used when there is no url.
    QTest::newRow("external_url when there is no url")
        << feed(R"({"title": "First", "external_url": "http://blog.example/1"})") << QByteArray() << first;
    // url beats external_url whatever order they appear in.
    QTest::newRow("url before external_url") << feed(
        R"({"title": "First", "external_url": "http://other.example/", "url": "http://blog.example/1"})")
                                             << QByteArray() << first;
    // A non-string url is ignored, so external_url is used.
    QTest::newRow("a url that is a number: external_url")
        << feed(R"({"title": "First", "url": 42, "external_url": "http://blog.example/1"})") << QByteArray()
        << first;
    // A javascript: url gives way to external_url in the same item.
    QTest::newRow("a javascript: url: external_url")
        << feed(R"({"title": "First", "url": "javascript:void 0", "external_url": "http://blog.example/1"})")
        << QByteArray() << first;
    // With no other candidate, a javascript: url leaves nothing.
    QTest::newRow("a javascript: url and nothing else")
        << feed(R"({"title": "First", "url": "javascript:void 0"})") << QByteArray() << kParseFailed;
    // The id is no link, even when it is a web address.
    QTest::newRow("no url") << feed(R"({"id": "http://blog.example/1", "title": "First"})") << QByteArray()
                            << kParseFailed;
    // The first item has no url, so title and link both come from the second item.
    QTest::newRow("a later item's url, with that item's title") << feed(
        R"({"title": "First"}, )" + second) << QByteArray() << article("Second", "http://blog.example/2");
    // An empty items array gives nothing.
    QTest::newRow("no items") << QByteArray(R"({"version": "https://jsonfeed.org/version/1.1", "items": []})")
                              << QByteArray() << kParseFailed;
    // items must be an array. An object holding one item is not accepted.
    QTest::newRow("items that are no array")
        << QByteArray(R"({"items": {"title": "First", "url": "http://blog.example/1"}})") << QByteArray()
        << kParseFailed;

    // Items without a title.
    QTest::newRow("no title: content_text")
        << feed(
               R"({"content_text": "Just a\n  short   note", "content_html": "<p>Other</p>", "summary": "S",)"
               R"( "url": "http://blog.example/1"})")
        << QByteArray() << article("Just a short note", "http://blog.example/1");
    // A title of blanks counts as none here. content_html loses its tags, and its paragraphs are
    // joined by a blank.
    QTest::newRow("an empty title is none: content_html")
        << feed(R"({"title": " ", "content_html": "<p>Hello <i>there</i></p><p>&amp; more</p>",)"
                R"( "url": "http://blog.example/1"})")
        << QByteArray() << article("Hello there & more", "http://blog.example/1");
    // With neither title nor content, the summary is used.
    QTest::newRow("no title: the summary")
        << feed(R"({"summary": "A summary", "url": "http://blog.example/1"})") << QByteArray()
        << article("A summary", "http://blog.example/1");
    // A title that is not a string is ignored, and the item's text is used.
    QTest::newRow("a title that is no string: the text")
        << feed(R"({"title": 7, "content_text": "Text", "url": "http://blog.example/1"})") << QByteArray()
        << article("Text", "http://blog.example/1");
    // An image tag gives no text, so the url serves as the title.
    QTest::newRow("no title and no text: the link")
        << feed(R"({"content_html": "<img src='x.png'>", "url": "http://blog.example/1"})") << QByteArray()
        << article("http://blog.example/1", "http://blog.example/1");
    // 32769 characters is one over the limit, and the whole parse fails.
    QTest::newRow("a title over 32768 characters")
        << feed(R"({"title": ")" + QByteArray(32769, 'a') + R"(", "url": "http://blog.example/1"})")
        << QByteArray() << kParseFailed;

    // Not a JSON Feed.
    QTest::newRow("an array") << QByteArray(R"([{"title": "First", "url": "http://blog.example/1"}])")
                              << QByteArray("application/json") << kParseFailed;
    // A top-level string is no JSON Feed either.
    QTest::newRow("a string") << QByteArray(R"("http://blog.example/1")")
                              << QByteArray("application/feed+json") << kParseFailed;
    // chopped(2) drops the closing "]}". The item before the cut is complete, but the whole
    // document must parse.
    QTest::newRow("cut short") << feed(R"({"title": "First", "url": "http://blog.example/1"})").chopped(2)
                               << QByteArray() << kParseFailed;
    // A second value after the document makes the feed invalid, even though the first one was
    // complete.
    QTest::newRow("text after the object") << feed(R"({"title": "First", "url": "http://blog.example/1"})")
            + "{}" << QByteArray() << kParseFailed;
    // The feed object, the items array and the item object are three levels, so levels − 3
    // brackets bring the deepest one to exactly `levels`.
    const auto nested = [&](int levels) {
        return feed(R"({"title": "First", "url": "http://blog.example/1", "x": )"
            + QByteArray("[").repeated(levels - 3) + QByteArray("]").repeated(levels - 3) + "}");
    };
    // Exactly 1,000 levels are accepted, matching the XML limit.
    QTest::newRow("1,000 levels") << nested(1000) << QByteArray() << first;
    // One level more fails, even though the usable item comes before the deep value.
    QTest::newRow("1,001 levels") << nested(1001) << QByteArray() << kParseFailed;
    // Far deeper nesting fails the same way.
    QTest::newRow("10,000 levels") << nested(10'000) << QByteArray() << kParseFailed;
    // 5000 copies of "[{" inside a string must not count as nesting. The escaped backslash before
    // the closing quote leaves that quote to end the string.
    QTest::newRow("brackets inside strings are text") << feed(
        R"({"title": "First", "url": "http://blog.example/1", "x": ")" + QByteArray("[{").repeated(5000)
        + R"(\\"})") << QByteArray() << first;
    // 16 × 1024 × 1024 / 96 gives 174,762 further items. The first item still wins after the whole
    // body has been read.
    QTest::newRow("16 MiB of items") << feed(R"({"title": "First", "url": "http://blog.example/1"})"
        + QByteArray(
            R"(, {"title": "Another item", "url": "http://blog.example/n", "content_html": "<p>text</p>"})")
              .repeated(16 * 1024 * 1024 / 96))
                                     << QByteArray() << first;

    // XML served as JSON is still XML; a JSON Feed served as XML still JSON.
    QTest::newRow("RSS under a JSON media type")
        << rss(item("First", "http://blog.example/1")) << QByteArray("application/json") << first;
    // A JSON body is read as JSON even under an XML media type.
    QTest::newRow("JSON Feed under an XML media type")
        << feed(R"({"title": "First", "url": "http://blog.example/1"})") << QByteArray("text/xml") << first;
}

void TestFeedParser::jsonFeeds()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    FeedSource source = sourceAt(kFeedAddress);
    // Rows with an empty contentType give the parser no media type at all.
    source.encoding.contentType = contentType;

    QCOMPARE(describe(parseLatestArticle(body, source)), expected);
}

// A JSON Feed is read to its end whatever its first item gave, and refused
// for any departure from JSON's syntax, with the line and column just past
// the character that broke it, as they stand in the served body.
void TestFeedParser::jsonSyntaxErrors_data()
{
    // Each body must fail, with its reason naming the position in `where`.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("where");

    // 50 bytes. Behind the 11-byte `{"items": [`, it fills columns 1 to 61.
    const QByteArray good = R"({"title": "First", "url": "http://blog.example/1"})";
    // The body opens with a complete, usable item, so any error found later proves that the rest
    // is still read.
    const auto feed = [&](const QByteArray &rest) { return R"({"items": [)" + good + rest; };
    // After column 61 come the comma, the blank, the brace, "title", the colon, the blank and
    // "tru", ending at column 76. The "}" at 77 breaks the literal, so column 78 is reported.
    QTest::newRow("an error after the first usable item")
        << feed(", {\"title\": tru}]}") << "line 1, column 78";
    // The comma is column 62 and the "]" at 63 breaks the array, so column 64 is reported.
    QTest::newRow("a comma before the end of an array") << feed(",]}") << "line 1, column 64";
    // The comma at column 13 is followed by "}" at 14, so 15 is reported.
    QTest::newRow("a comma before the end of an object")
        << QByteArray(R"({"items": [],})") << "line 1, column 15";
    // The single quote at column 2 breaks it, so 3 is reported.
    QTest::newRow("single quotes") << QByteArray("{'items': []}") << "line 1, column 3";
    QTest::newRow("a line break inside a string")
        << feed(", {\"title\": \"two\nlines\"}]}") << "line 1, column 78";
    QTest::newRow("an escape JSON does not have") << feed(R"(, {"title": "\x41"}]})") << "line 1, column 77";
    QTest::newRow("a short \\u escape") << feed(R"(, {"title": "\u41"}]})") << "line 1, column 80";
    QTest::newRow("a number with a leading zero") << feed(R"(, {"n": 01}]})") << "line 1, column 72";
    QTest::newRow("a number without digits") << feed(R"(, {"n": -}]})") << "line 1, column 72";
    QTest::newRow("a point without digits after it") << feed(R"(, {"n": 1.}]})") << "line 1, column 73";
    QTest::newRow("NaN") << feed(R"(, {"n": NaN}]})") << "line 1, column 71";
    QTest::newRow("a missing colon") << feed(R"(, {"n" 1}]})") << "line 1, column 70";
    QTest::newRow("a key that is no string") << feed(R"(, {n: 1}]})") << "line 1, column 66";
    QTest::newRow("cut inside a string") << feed(R"(, {"title": "Fir)") << "line 1, column 78";
    // The body ends after column 61. The end of input is found at column 62, just past the last
    // character.
    QTest::newRow("cut after a value") << feed("") << "line 1, column 62";
    QTest::newRow("a second document") << QByteArray("{}\n{}") << "line 2, column 2";
    QTest::newRow("lines counted past blanks first")
        << QByteArray("\r\n\n  {\"items\": ]}") << "line 3, column 14";
    // The tab inside the key is column 4, so column 5 is reported.
    QTest::newRow("a control character in a key") << QByteArray("{\"a\tb\": 1}") << "line 1, column 5";
}

void TestFeedParser::jsonSyntaxErrors()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, where);

    const FeedParseResult result = parseLatestArticle(body, sourceAt(kFeedAddress));

    // Each row must fail. A body that gives an article fails the check here.
    const auto *failed = std::get_if<FeedParseFailed>(&result);
    QVERIFY(failed);
    // The reason must begin with "JSON at line L, column C: ". Any message text after that is
    // free.
    QVERIFY2(failed->reason.startsWith(QStringLiteral("JSON at ") + where + QStringLiteral(": ")),
        qPrintable(failed->reason));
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

    // Each row's title uses characters that only the encoding in its second column can write, so a
    // wrong guess by the parser changes the text.
    QTest::newRow("KOI8-R") << QByteArray("koi8-r") << QByteArray("KOI8-R")
                            << QStringLiteral("Новости: Привет, мир") << false;
    QTest::newRow("IBM866 as cp866") << QByteArray("cp866") << QByteArray("IBM866")
                                     << QStringLiteral("Привет, мир ░▒▓") << true;
    QTest::newRow("windows-1251") << QByteArray("windows-1251") << QByteArray("WINDOWS-1251")
                                  << QStringLiteral("Привет — «мир» №5") << false;
    QTest::newRow("windows-874 under the label tis-620")
        << QByteArray("tis-620") << QByteArray("WINDOWS-874") << QStringLiteral("ราคา €100… “ดี”") << false;
    QTest::newRow("Shift_JIS: the additions of its Windows form, backslash and tilde as ASCII")
        << QByteArray("Shift_JIS") << QByteArray("CP932") << QStringLiteral("日本①ⅰ∵ C:\\dir ~user") << true;
    QTest::newRow("EUC-KR: windows-949's syllables")
        << QByteArray("euc-kr") << QByteArray("CP949") << QStringLiteral("한국 똠방각하 햏") << false;
    QTest::newRow("Big5 with the Hong Kong additions")
        << QByteArray("big5") << QByteArray("BIG5-HKSCS") << QStringLiteral("中文 嘅咗") << false;
    QTest::newRow("iso-8859-1 is windows-1252") << QByteArray("iso-8859-1") << QByteArray("WINDOWS-1252")
                                                << QStringLiteral("Café “quoted” – 5 €") << false;
    QTest::newRow("us-ascii is windows-1252")
        << QByteArray("US-ASCII") << QByteArray("WINDOWS-1252") << QStringLiteral("naïve … ‰") << true;
    // The row expects a byte that windows-1252 leaves undefined to switch the reading back to
    // plain ISO-8859-1, so U+0081 survives.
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
    // iconv_open takes the target encoding first and the source second, so this converts from
    // UTF-8 into `encoding`.
    const iconv_t handle = iconv_open(encoding.constData(), "UTF-8");
    // POSIX reports failure as (iconv_t)-1. An encoding name the system does not know stops the
    // whole test run.
    if (handle == reinterpret_cast<iconv_t>(-1))
        qFatal("iconv_open %s", encoding.constData());
    QByteArray utf8 = text.toUtf8();
    // Four output bytes per input byte, plus 16, is room enough for the encodings these rows use,
    // so a single iconv call converts everything.
    QByteArray out(utf8.size() * 4 + 16, '\0');
    char *in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    char *outAt = out.data();
    size_t outLeft = size_t(out.size());
    // A character the target encoding cannot write makes iconv fail, and that stops the run
    // fatally rather than failing one row.
    if (iconv(handle, &in, &inLeft, &outAt, &outLeft) == size_t(-1))
        qFatal("%s has no %s", encoding.constData(), qPrintable(text));
    // With null input, iconv writes any bytes needed to return to the initial shift state. A
    // stateful encoding would otherwise end mid-state.
    iconv(handle, nullptr, nullptr, &outAt, &outLeft);
    iconv_close(handle);
    // Keeps only the bytes actually written, since the buffer was sized larger.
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
    // The label goes into the XML declaration unless the row puts it in the Content-Type instead.
    const QByteArray declaration = labelInContentType
        ? QByteArray(R"(<?xml version="1.0"?>)")
        : R"(<?xml version="1.0" encoding=")" + label + R"("?>)";
    // Only the title is transcoded, and the rest of the markup stays ASCII.
    const QByteArray body = declaration + rss(item(transcoded(title, writtenIn), "http://blog.example/1"));
    // Bytes that happen to be valid UTF-8 would let a parser that ignored the label still pass.
    QVERIFY2(!QByteArrayView(body).isValidUtf8(), "the fixture must not pass for UTF-8");
    FeedSource source = sourceAt(kFeedAddress);
    // The charset parameter is added only when the row names the label there. Otherwise the
    // Content-Type carries no charset.
    source.encoding.contentType
        = "application/rss+xml" + (labelInContentType ? "; charset=" + label : QByteArray());

    // The decoded title must match the original text exactly.
    QCOMPARE(describe(parseLatestArticle(body, source)), article(title, "http://blog.example/1"));
}

// A name the converter does not know would make a label fail every feed
// that carries it.
void TestFeedParser::everyLabelNamesAnEncodingTheConverterKnows()
{
    // Every row of the label table is checked, so adding a label whose converter name is wrong
    // fails here.
    for (const CharsetLabel &entry : charsetLabelTable()) {
        const QByteArray name(entry.converterName.data(), qsizetype(entry.converterName.size()));
        // Converting the ASCII word "feed" leaves it unchanged in any ASCII-compatible encoding
        // the converter knows. An unknown name would fail this.
        QVERIFY2(platform::convertCharsetToUtf8("feed", name) == QByteArray("feed"), name.constData());
        // The label is looked up with a leading blank and in upper case, so the lookup must ignore
        // both.
        QCOMPARE(converterNameOfLabel(
                     " " + QByteArray(entry.label.data(), qsizetype(entry.label.size())).toUpper()),
            name);
    }
    // A label that is not in the table gives an empty converter name.
    QCOMPARE(converterNameOfLabel("x-no-such-label"), QByteArray());
}

// Shift_JIS and its labels as browsers decode it: code page 932's
// characters, and for every byte or pair without one a U+FFFD in its place
// rather than a failed feed.
void TestFeedParser::shiftJisAsBrowsersDecodeIt_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Characters.
    QTest::newRow("the first row as Windows maps it, never as JIS X 0208")
        << QByteArray("shift_jis") << QByteArray("\x81\x5F\x81\x60\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA")
        << u"\uFF3C\uFF5E\u2225\uFF0D\uFFE0\uFFE1\uFFE2"_s;
    // Unlike plain JIS, 0x5C and 0x7E stay ASCII.
    QTest::newRow("5C and 7E are backslash and tilde")
        << QByteArray("sjis") << QByteArray("C:\\~") << u"C:\\~"_s;
    QTest::newRow("80 is U+0080") << QByteArray("ms_kanji") << QByteArray("a\x80z") << u"a\u0080z"_s;
    QTest::newRow("A1 to DF are halfwidth katakana")
        << QByteArray("windows-31j") << QByteArray("\xA1\xB1\xDF") << u"\uFF61\uFF71\uFF9F"_s;
    QTest::newRow("the NEC and IBM extensions")
        << QByteArray("x-sjis") << QByteArray("\x87\x40\x87\x90\xED\x40\xFA\x40\xFC\x4B")
        << u"\u2460\u2252\u7E8A\u2170\u9ED1"_s;
    QTest::newRow("the user-defined area is private use")
        << QByteArray("csshiftjis") << QByteArray("\xF0\x40\xF9\xFC") << u"\uE000\uE757"_s;
    QTest::newRow("any case of the label, among other characters") << QByteArray(
        "Shift_JIS") << QByteArray("\x82\xA0x\x88\x9F\x81\x81\x60") << u"\u3042x\u4E9C\uFF1D`"_s;

    // Bytes without a character.
    QTest::newRow("A0 and FD to FF") << QByteArray("shift_jis") << QByteArray("a\xA0\xFD\xFE\xFFz")
                                     << u"a\uFFFD\uFFFD\uFFFD\uFFFDz"_s;
    // A lead byte with nothing after it gives one U+FFFD.
    QTest::newRow("a lead byte at the end") << QByteArray("shift_jis") << QByteArray("a\x81") << u"a\uFFFD"_s;
    // Each two-byte pair without a character is replaced by a single U+FFFD, so two such pairs
    // give two.
    QTest::newRow("a pair without a character goes as one")
        << QByteArray("shift_jis") << QByteArray("a\x81\xAD\xEF\x80z") << u"a\uFFFD\uFFFDz"_s;
    // A lead byte followed by a non-ASCII byte that cannot be a trail byte consumes it, giving one
    // U+FFFD for the two bytes.
    QTest::newRow("a lead byte before a byte that is no trail takes it along")
        << QByteArray("shift_jis") << QByteArray("a\x81\xFDz") << u"a\uFFFDz"_s;
    // A lead byte followed by an ASCII byte gives U+FFFD, and the ASCII byte is decoded on its
    // own, so markup after it survives.
    QTest::newRow("an ASCII byte after a lead byte is read again on its own") << QByteArray(
        "shift_jis") << QByteArray("\x81<b>\x85\x40\x81\x7F") << u"\uFFFD<b>\uFFFD@\uFFFD\x7F"_s;

    // The cp932 label decodes with the same Microsoft mapping as shift_jis.
    QTest::newRow("cp932 by its own name keeps Microsoft's mapping")
        << QByteArray("cp932") << QByteArray("\x81\x60") << u"\uFF5E"_s;
}

void TestFeedParser::shiftJisAsBrowsersDecodeIt()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    // Only the Content-Type carries the label. The second field of the encoding is left empty.
    const std::optional<FeedText> decoded = decodeFeedText(bytes, { "text/xml; charset=" + label, {} });

    QVERIFY(decoded);
    // The decoded UTF-8 must equal the expected text exactly, replacement characters included.
    QCOMPARE(QString::fromUtf8(decoded->utf8), text);
}

// A title with bytes no character stands for still makes a note, the bytes
// shown as U+FFFD, and markup after a broken pair is still markup.
void TestFeedParser::shiftJisFeedWithBytesWithoutCharacters()
{
    // The title holds two decodable characters followed by two bytes without one.
    const QByteArray body = "<rss version=\"2.0\"><channel><item><title>\x93\xFA\x96\x7B\xFD\x81</title>"
                            "<link>http://blog.example/1</link></item></channel></rss>";
    // The source carries only the Shift_JIS Content-Type, with no address and no link resolver.
    // The link is absolute, so neither is needed.
    const FeedParseResult result
        = parseLatestArticle(body, { { "text/xml; charset=Shift_JIS", {} }, {}, {} });

    // Each byte without a character shows as U+FFFD, and the closing title tag after them is still
    // read as markup.
    QCOMPARE(describe(result), article(u"\u65E5\u672C\uFFFD\uFFFD"_s, "http://blog.example/1"));
}

// The parser takes the body in slices; wherever the document element ends,
// what follows it must be checked as a whole.
void TestFeedParser::contentAfterTheDocumentElement_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("expected");
    // Only comments, processing instructions and blanks may follow the document element.
    QTest::newRow("comment, processing instruction and blanks")
        << QByteArray("\n<!-- end -->\n<?done?>\n") << article("First", "http://blog.example/1");
    // Any text after the end tag makes the whole document invalid.
    QTest::newRow("text") << QByteArray("junk") << kParseFailed;
    // A second root element is refused in the same way.
    QTest::newRow("a second element") << QByteArray("\n<rss/>") << kParseFailed;
}

void TestFeedParser::contentAfterTheDocumentElement()
{
    QFETCH(QByteArray, after);
    QFETCH(QString, expected);
    const QByteArray head = "<rss><channel>" + item("First", "http://blog.example/1") + "</channel>";
    // Tries 17 end positions from 65528 to 65544, so the end tag and what follows fall on every
    // side of the 64 KiB mark.
    for (qsizetype end = 64 * 1024 - 8; end <= 64 * 1024 + 8; ++end) {
        // The document element's end tag ends exactly at byte `end`.
        const QByteArray body = head + QByteArray(end - head.size() - 6, ' ') + "</rss>" + after;
        // The source is left at its default here. The link is absolute, so no base is needed.
        QVERIFY2(describe(parseLatestArticle(body)) == expected,
            qPrintable(QStringLiteral("end tag ending at byte %1").arg(end)));
    }
}

// feedparser's cases that state the first entry's title or link, in the
// folders about formats, titles, links, xml:base and namespaces. Those whose
// rule is not ours are listed with the reason.
void TestFeedParser::conformance_data()
{
    // Paths are relative to the corpora root, so they also serve as row names.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field"); // "title" or "link"
    QTest::addColumn<QString>("expected");

    // When the corpora are absent, QSKIP in the data function skips every row of conformance.
    const QString root = corporaRoot();
    if (!QFileInfo(root).isDir())
        QSKIP("no corpora directory");

    // Cases whose expectation follows a rule this parser does not share, listed by path and
    // skipped. The reasons are for readers of the test only.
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
    };
    // Matches an Expect line such as entries[0]['title'] == 'text', which may be chained through
    // another entries[N]['key'] ==. It captures the field and a single- or double-quoted Python
    // literal whose escapes are kept whole.
    const QRegularExpression expectation(QStringLiteral(
        R"(entries\[0\]\['(title|link)'\] ==(?: entries\[\d\]\['\w+'\] ==)? ('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*"))"));
    // Folders whose cases state titles and links. Every other folder of the corpus is left out.
    const QStringList folders = { "wellformed/atom", "wellformed/atom10", "wellformed/rss", "wellformed/rdf",
        "wellformed/base", "wellformed/namespace", "wellformed/node_precedence", "wellformed/amp" };
    for (const QString &folder : folders) {
        QDir dir(root + u'/' + folder);
        // Files are taken in name order, so the rows come out in a stable order.
        for (const QString &name : dir.entryList({ "*.xml" }, QDir::Files, QDir::Name)) {
            const QString path = folder + u'/' + name;
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Only the first 2048 bytes are read, so the Expect comment has to appear within them.
            const QString head = QString::fromUtf8(file.read(2048));
            // Takes the text after the first "Expect:" up to the end of that line. A file without
            // one gives an empty string, which does not match.
            const QString expect = head.section(QStringLiteral("Expect:"), 1, 1).section(u'\n', 0, 0);
            const QRegularExpressionMatch match = expectation.match(expect);
            // Cases that state no title or link of the first entry, and those in notOurs, make no
            // row.
            if (!match.hasMatch() || notOurs.count(path))
                continue;
            // A literal that does not parse fails the data function, naming the case's path.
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

    // parseArticleFields gives the first entry's title and link fields, each of which may be
    // missing. That lets a case check one field without the other.
    const std::optional<ArticleFields> fields = parseArticleFields(file.readAll(), source);

    QVERIFY(fields);
    // Reads whichever of the two fields the case's Expect line named.
    const std::optional<QString> &value = field == "title" ? fields->title : fields->link;
    // The case names a field that the parse left empty.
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
    // Only cases that expect a clean parse under a named encoding make rows, and the encoding name
    // is captured.
    const QRegularExpression expectation(QStringLiteral(R"(not bozo and encoding == '([\w-]+)')"));
    QDir dir(root + QStringLiteral("/encoding"));
    for (const QString &name : dir.entryList({ "*.xml" }, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first 4096 bytes are enough to hold each case's header comment.
        QByteArray head = file.read(4096);
        // The wide encodings hold their comment in their own code units.
        if (head.contains('\0'))
            head.replace('\0', QByteArray());
        // Latin-1 maps every byte to a character, so the ASCII comment can be found whatever
        // encoding the rest of the file is in.
        const QString text = QString::fromLatin1(head);
        const QRegularExpressionMatch match = expectation.match(text);
        if (!match.hasMatch())
            continue;
        // The Content-Type the case was served with, taken up to the end of its line. A case
        // without one gets an empty type.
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

    // Decodes the raw body the way a served feed would be decoded, under that Content-Type.
    const std::optional<FeedText> read = decodeFeedText(body, { contentType, {} });

    QVERIFY(read);
    // The bytes converted by the encoding that feedparser names give the expected text.
    std::optional<QByteArray> expected = platform::convertCharsetToUtf8(body, encoding);
    QVERIFY(expected);
    // A byte order mark at the start is dropped from the expectation, since the decoded text is
    // compared without one.
    if (expected->startsWith("\xEF\xBB\xBF"))
        expected->remove(0, 3);
    QCOMPARE(read->utf8, *expected);
    // A case that contains an item must also give an article. Cases without items only test
    // decoding.
    QVERIFY2(std::holds_alternative<LatestArticle>(parseLatestArticle(body, { { contentType, {} }, {}, {} }))
            || !body.contains("<item"),
        "a case with an item gives an article");
}

// Runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
