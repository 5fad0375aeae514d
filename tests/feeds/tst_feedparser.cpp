// The feed parser on bytes alone, where no server is needed to show a rule:
// what may follow the document element, wherever the parser's slices cut it.

#include "feeds/feedparser.h"

#include <QtTest>

namespace {

const QString kParseFailed = QStringLiteral("FeedParseFailed");

QString article(const QString &title, const QString &link)
{
    return title + QStringLiteral(" | ") + link;
}

QByteArray item(const QByteArray &title, const QByteArray &link)
{
    return "<item><title>" + title + "</title><link>" + link + "</link>"
           "<description>text</description></item>\n";
}

} // namespace

class TestFeedParser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentAfterTheDocumentElement_data();
    void contentAfterTheDocumentElement();
};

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
        const FeedParseResult result = parseLatestArticle(body);
        const QString outcome = std::holds_alternative<FeedParseFailed>(result)
            ? kParseFailed
            : article(std::get<LatestArticle>(result).title, std::get<LatestArticle>(result).link);
        QVERIFY2(outcome == expected, qPrintable(QStringLiteral("end tag ending at byte %1").arg(end)));
    }
}

QTEST_GUILESS_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
