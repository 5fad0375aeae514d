// Synthetic feeds for the parse benchmark, generated the same on every run.

#include "bench/feedparse/syntheticfeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace {

// A fixed linear congruential generator, so the feed is the same every run.
class Sequence {
public:
    // Advances the 32-bit state, which wraps modulo 2^32 through unsigned overflow, and returns a
    // value in [0, bound), so bound must not be zero. The low 8 bits are shifted off because a
    // power-of-two-modulus generator's low bits repeat with short periods.
    quint32 next(quint32 bound)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    // A fixed seed: each generator that uses a Sequence makes a new one, so it restarts the same
    // stream and its feed is byte for byte the same on every run.
    quint32 state_ = 20240601u;
};

// Common CJK ideographs, U+4E00 onwards.
QString chineseText(Sequence &sequence, int length)
{
    QString text;
    text.reserve(length);
    // Each character lies in U+4E00 to U+9FA4 (0x4E00 plus at most 0x51A4), all in the Basic
    // Multilingual Plane, so length counts QChars exactly and each takes three bytes in UTF-8.
    for (int i = 0; i < length; ++i)
        text += QChar(char16_t(0x4E00 + sequence.next(0x51A5)));
    return text;
}

QByteArray itemTitle(Sequence &sequence, int index)
{
    // An ordinal (index 0 gives 1), then 8 to 19 random characters (8 + next(12)), a literal
    // escaped ampersand and four more; the expected first titles replace the escape back, as the
    // parser must.
    return "第" + QByteArray::number(index + 1) + "篇："
        + chineseText(sequence, 8 + int(sequence.next(12))).toUtf8() + " &amp; "
        + chineseText(sequence, 4).toUtf8();
}

QByteArray itemLink(int index)
{
    // The number runs down from 100000 as index rises while the id parameter runs up, so each link
    // is distinct; the ampersand is escaped because the link sits in XML text or an attribute.
    return "http://blog.example.cn/archives/" + QByteArray::number(100000 - index)
        + ".html?from=rss&amp;id=" + QByteArray::number(index);
}

QByteArray item(Sequence &sequence, int index)
{
    QByteArray xml;
    xml += "  <item>\n";
    xml += "    <title>" + itemTitle(sequence, index) + "</title>\n";
    xml += "    <link>" + itemLink(index) + "</link>\n";
    // Inside CDATA the HTML's ampersand stays raw; the body is 120 to 319 characters.
    xml += "    <description><![CDATA[<p>" + chineseText(sequence, 120 + int(sequence.next(200))).toUtf8()
        + "</p><p><a href=\"http://blog.example.cn/?p=" + QByteArray::number(index) + "&from=rss\">"
        + chineseText(sequence, 6).toUtf8() + "</a></p>]]></description>\n";
    xml += "    <pubDate>Sat, 01 Jun 2024 08:" + QByteArray::number(10 + index % 50)
        + ":00 +0800</pubDate>\n";
    xml += "    <guid isPermaLink=\"false\">urn:blog:post:" + QByteArray::number(index) + "</guid>\n";
    xml += "    <category>" + chineseText(sequence, 3).toUtf8()
        + " &#x4E2D;&#25991; &lt;标签&gt;</category>\n";
    xml += "    <dc:creator>" + chineseText(sequence, 3).toUtf8() + "</dc:creator>\n";
    xml += "    <comments>http://blog.example.cn/archives/" + QByteArray::number(index)
        + ".html#comments</comments>\n";
    xml += "  </item>\n";
    return xml;
}

// The RSS item's parts rearranged as an Atom entry.
QByteArray entry(Sequence &sequence, int index)
{
    QByteArray xml;
    xml += "  <entry>\n";
    xml += "    <title type=\"text\">" + itemTitle(sequence, index) + "</title>\n";
    // A replies link comes before the alternate one, so a reader that takes an entry's first link
    // gets the comments address; the expected link is the alternate's href.
    xml += "    <link rel=\"replies\" href=\"http://blog.example.cn/archives/" + QByteArray::number(index)
        + ".html#comments\"/>\n";
    xml += "    <link rel=\"alternate\" type=\"text/html\" href=\"" + itemLink(index) + "\"/>\n";
    xml += "    <id>urn:blog:post:" + QByteArray::number(index) + "</id>\n";
    xml += "    <updated>2024-06-01T08:" + QByteArray::number(10 + index % 50) + ":00+08:00</updated>\n";
    xml += "    <author><name>" + chineseText(sequence, 3).toUtf8() + "</name></author>\n";
    xml += "    <category term=\"" + chineseText(sequence, 3).toUtf8() + "\"/>\n";
    xml += "    <content type=\"html\"><![CDATA[<p>"
        + chineseText(sequence, 120 + int(sequence.next(200))).toUtf8()
        + "</p><p><a href=\"http://blog.example.cn/?p=" + QByteArray::number(index) + "&from=rss\">"
        + chineseText(sequence, 6).toUtf8() + "</a></p>]]></content>\n";
    xml += "  </entry>\n";
    return xml;
}

} // namespace

SyntheticFeed makeSyntheticAtomFeed(qsizetype minimumBytes)
{
    SyntheticFeed feed;
    Sequence sequence;
    feed.bytes.reserve(minimumBytes + 64 * 1024);
    feed.bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"zh-cn\">\n"
                  "  <title>某某的博客</title>\n"
                  "  <link href=\"http://blog.example.cn/\"/>\n"
                  "  <id>urn:blog</id>\n"
                  "  <updated>2024-06-01T08:00:00+08:00</updated>\n";
    const QByteArray tail = "</feed>\n";
    // Adds entries until header, entries and tail reach minimumBytes, so the result is at least
    // that size and, once any entry is added, overshoots by less than one entry; a minimum at or
    // below header plus tail gives no entries and empty firstTitle and firstLink.
    while (feed.bytes.size() + tail.size() < minimumBytes) {
        const QByteArray xml = entry(sequence, feed.items);
        if (feed.items == 0) {
            const QByteArrayView titleTag = "<title type=\"text\">";
            const QByteArrayView linkMark = "rel=\"alternate\" type=\"text/html\" href=\"";
            // The expected values come from entry 0's own bytes: the text after the opening title
            // tag up to the first closing one, and the alternate href up to its closing quote,
            // each with the ampersand escape undone.
            const qsizetype titleStart = xml.indexOf(titleTag) + titleTag.size();
            const qsizetype linkStart = xml.indexOf(linkMark) + linkMark.size();
            feed.firstTitle = QString::fromUtf8(xml.mid(titleStart, xml.indexOf("</title>") - titleStart))
                                  .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            feed.firstLink = QString::fromUtf8(xml.mid(linkStart, xml.indexOf("\"/>", linkStart) - linkStart))
                                 .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        }
        feed.bytes += xml;
        ++feed.items;
    }
    feed.bytes += tail;
    return feed;
}

SyntheticFeed makeSyntheticJsonFeed(qsizetype minimumBytes)
{
    SyntheticFeed feed;
    Sequence sequence;
    feed.bytes.reserve(minimumBytes + 64 * 1024);
    feed.bytes += R"({"version": "https://jsonfeed.org/version/1.1", "title": "某某的博客",)"
                  R"( "home_page_url": "http://blog.example.cn/", "language": "zh-cn", "items": [)";
    const QByteArray tail = "]}\n";
    while (feed.bytes.size() + tail.size() < minimumBytes) {
        // The RSS item's parts, their XML escapes undone.
        const QString title = QString::fromUtf8(itemTitle(sequence, feed.items)).replace(u"&amp;"_s, u"&"_s);
        // Title and link come from the XML helpers, and the inserts take the sequence's draws in
        // the same statement order as item(): title, content, tag, author.
        const QString link = QString::fromUtf8(itemLink(feed.items)).replace(u"&amp;"_s, u"&"_s);
        QJsonObject item;
        item.insert(u"id"_s, link);
        item.insert(u"url"_s, link);
        item.insert(u"title"_s, title);
        item.insert(u"content_html"_s,
            u"<p>"_s + chineseText(sequence, 120 + int(sequence.next(200)))
                + u"</p><p><a href=\"http://blog.example.cn/?p="_s + QString::number(feed.items)
                + u"&from=rss\">"_s + chineseText(sequence, 6) + u"</a></p>"_s);
        item.insert(u"date_published"_s,
            u"2024-06-01T08:"_s + QString::number(10 + feed.items % 50) + u":00+08:00"_s);
        item.insert(u"tags"_s, QJsonArray { chineseText(sequence, 3) });
        item.insert(u"authors"_s, QJsonArray { QJsonObject { { u"name"_s, chineseText(sequence, 3) } } });
        // The first item goes in without a leading comma, every later one after a comma, keeping
        // the items array valid JSON.
        if (feed.items == 0) {
            feed.firstTitle = title;
            feed.firstLink = link;
        } else {
            feed.bytes += ",";
        }
        feed.bytes += "\n  " + QJsonDocument(item).toJson(QJsonDocument::Compact);
        ++feed.items;
    }
    feed.bytes += tail;
    return feed;
}

SyntheticFeed makeSmallValuesJsonFeed(qsizetype minimumBytes)
{
    SyntheticFeed feed;
    feed.firstTitle = QStringLiteral("First");
    feed.firstLink = QStringLiteral("http://blog.example.cn/1");
    feed.bytes.reserve(minimumBytes + 4096);
    feed.bytes += R"({"version": "https://jsonfeed.org/version/1.1", "items": [)"
                  R"({"id": "1", "title": "First", "url": "http://blog.example.cn/1", "content_text": "t"})";
    QByteArray values;
    // Digits cycle with every fourth value a one-character string: 0,1,2,"x",4,5,6,"x",8,9,0,"x"
    // and so on, 200 per array.
    for (int value = 0; value < 200; ++value)
        values += (value == 0 ? "" : ",")
            + (value % 4 == 3 ? QByteArray("\"x\"") : QByteArray::number(value % 10));
    const QByteArray tail = "]}\n";
    while (feed.bytes.size() + tail.size() < minimumBytes) {
        // items is bumped before use, so the first appended item gets id 2 after the fixed item's
        // 1; the final increment counts the fixed item, leaving items as the total.
        ++feed.items;
        feed.bytes
            += ",\n{\"id\": \"" + QByteArray::number(feed.items + 1) + "\", \"_values\": [" + values + "]}";
    }
    ++feed.items;
    feed.bytes += tail;
    return feed;
}

SyntheticFeed makeDepthBomb(qsizetype bytes)
{
    SyntheticFeed feed;
    feed.items = 1;
    feed.firstTitle = QStringLiteral("First");
    feed.firstLink = QStringLiteral("http://blog.example.cn/1");
    const QByteArray head = "<rss version=\"2.0\"><channel><item><title>First</title>"
                            "<link>http://blog.example.cn/1</link></item>";
    const QByteArray tail = "</channel></rss>";
    // Each level costs seven bytes, three for the opening tag and four for the closing one;
    // integer division keeps the total at or under bytes, about 2.4 million levels in 16 MiB.
    const qsizetype levels = (bytes - head.size() - tail.size()) / 7;
    // All openings come before all closings, so every element is closed and the document stays
    // well-formed, with the expected article ahead of the nesting.
    feed.bytes = head + QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels) + tail;
    return feed;
}

SyntheticFeed inGb18030(const SyntheticFeed &feed)
{
    SyntheticFeed converted = feed;
    // Decoding to QString and encoding again leaves firstTitle, firstLink and items valid, since
    // they hold decoded text.
    QStringEncoder encoder("GB18030");
    converted.bytes = encoder.encode(QString::fromUtf8(feed.bytes));
    // GB18030 encodes ASCII as the same single bytes, so the declaration can be rewritten in the
    // encoded bytes to name the charset they now use.
    converted.bytes.replace("encoding=\"UTF-8\"", "encoding=\"GB18030\"");
    return converted;
}

SyntheticFeed makeSyntheticFeed(qsizetype minimumBytes)
{
    SyntheticFeed feed;
    Sequence sequence;
    feed.bytes.reserve(minimumBytes + 64 * 1024);
    feed.bytes += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                  "<channel>\n"
                  "  <title>某某的博客</title>\n"
                  "  <link>http://blog.example.cn/</link>\n"
                  "  <description>生活 &amp; 技术</description>\n"
                  "  <language>zh-cn</language>\n";
    const QByteArray tail = "</channel>\n</rss>\n";
    while (feed.bytes.size() + tail.size() < minimumBytes) {
        const QByteArray xml = item(sequence, feed.items);
        if (feed.items == 0) {
            // 7 and 6 are the lengths of the opening title and link tags; each text runs to the
            // first closing tag, which item 0's title and link hold.
            const qsizetype titleStart = xml.indexOf("<title>") + 7;
            const qsizetype linkStart = xml.indexOf("<link>") + 6;
            feed.firstTitle = QString::fromUtf8(xml.mid(titleStart, xml.indexOf("</title>") - titleStart))
                                  .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            feed.firstLink = QString::fromUtf8(xml.mid(linkStart, xml.indexOf("</link>") - linkStart))
                                 .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        }
        feed.bytes += xml;
        ++feed.items;
    }
    feed.bytes += tail;
    return feed;
}
