// How the text of a service answer is read from its bytes: the charset that
// the answer's Content-Type names, what stands in for an unknown one, and the
// byte-order mark.

#include "main/engine/answerdecoding.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Test slots run once per row of decodeBody_data, so each row is checked on its own and named on
// failure.
class TestAnswerDecoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodeBody_data();
    void decodeBody();
};

// Each row gives a Content-Type value, the raw body and the exact text decodeBody must return;
// rows with no usable charset expect QString::fromLatin1 of the same bytes, one character per
// byte.
void TestAnswerDecoding::decodeBody_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The same UTF-8 bytes serve several rows: a real UTF-8 decode gives the four characters back,
    // while the ISO-8859-1 fallback gives one character per byte, so these rows tell the two paths
    // apart.
    const QByteArray chineseUtf8 = u"中文博客"_s.toUtf8();
    QTest::newRow("utf-8") << QByteArray("text/xml; charset=utf-8") << chineseUtf8 << u"中文博客"_s;
    // The charset parameter is found here whatever its case, with its quotes removed and another
    // parameter before it.
    QTest::newRow("charset quoted, upper case, among other parameters")
        << QByteArray("text/html;format=x; Charset=\"UTF-8\"") << chineseUtf8 << u"中文博客"_s;
    QTest::newRow("text type without charset is ISO-8859-1")
        << QByteArray("text/xml") << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    QTest::newRow("no Content-Type is ISO-8859-1")
        << QByteArray() << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    // Without a charset the media type makes no difference: application/xml falls back just as
    // text/xml does.
    QTest::newRow("other type without charset is ISO-8859-1")
        << QByteArray("application/xml") << QByteArray("caf\xe9") << u"café"_s;
    QTest::newRow("gbk") << QByteArray("text/xml; charset=gbk") << QByteArray("\xd6\xd0\xce\xc4")
                         << u"中文"_s;
    // The GB2312 label must be read with a GBK table, because the row's second character is one
    // that only GBK has.
    QTest::newRow("gb2312 label holding a GBK-only character")
        << QByteArray("text/xml; charset=GB2312") << QByteArray("\xd6\xd0\x81\x40") << u"中丂"_s;
    QTest::newRow("big5") << QByteArray("text/plain; charset=big5") << QByteArray("\xa4\xa4\xa4\xe5")
                          << u"中文"_s;
    // Labels as browsers read them, the same table as for feeds.
    QTest::newRow("iso-8859-1 is windows-1252") << QByteArray("text/xml; charset=ISO-8859-1")
                                                << QByteArray("\x93"
                                                              "caf\xe9\x94 \x80")
                                                << u"“café” €"_s;
    QTest::newRow("tis-620 is windows-874")
        << QByteArray("text/xml; charset=tis-620") << QByteArray("\xc3\xd2\xa4\xd2 \x80\x85") << u"ราคา €…"_s;
    QTest::newRow("euc-kr is windows-949")
        << QByteArray("text/xml; charset=euc-kr") << QByteArray("\x8c\x63\xc7\xd1") << u"똠한"_s;
    // A four-byte GB18030 sequence must decode, which a GBK table could not do.
    QTest::newRow("gb18030 stays GB18030, past what GBK has")
        << QByteArray("text/xml; charset=gb18030") << QByteArray("\x81\x30\x81\x30") << u"\u0080"_s;
    QTest::newRow("unknown charset is ISO-8859-1")
        << QByteArray("text/xml; charset=x-klingon") << chineseUtf8 << QString::fromLatin1(chineseUtf8);
    // A suffix after the name makes the whole label unknown, so the two UTF-8 bytes of é come back
    // as two ISO-8859-1 characters.
    QTest::newRow("charset name carrying an iconv suffix is unknown")
        << QByteArray("text/xml; charset=utf-8//IGNORE") << QByteArray("caf\xc3\xa9") << u"cafÃ©"_s;
    QTest::newRow("byte-order mark dropped")
        << QByteArray("text/xml; charset=utf-8") << QByteArray("\xef\xbb\xbf<r/>") << u"<r/>"_s;
    // Only one leading mark is removed; the second stays in the text as U+FEFF.
    QTest::newRow("only the first of two byte-order marks dropped")
        << QByteArray("text/xml; charset=utf-8") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf<r/>")
        << u"\uFEFF<r/>"_s;
    // The mark is removed only when the charset reads these bytes as one; in ISO-8859-1 they stay
    // as three characters.
    QTest::newRow("byte-order mark in ISO-8859-1 is three characters")
        << QByteArray("text/xml") << QByteArray("\xef\xbb\xbf<r/>") << u"ï»¿<r/>"_s;
    QTest::newRow("invalid utf-8 byte becomes U+FFFD") << QByteArray("text/xml; charset=utf-8")
                                                       << QByteArray("a\xff"
                                                                     "b")
                                                       << u"a\uFFFDb"_s;
    // A body cut inside a character ends in one U+FFFD; the bytes decoded before the cut are kept.
    QTest::newRow("gbk cut inside a character")
        << QByteArray("text/xml; charset=gbk") << QByteArray("\xd6\xd0\xce") << u"中\uFFFD"_s;
}

void TestAnswerDecoding::decodeBody()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // The scope operator reaches the free function, which the slot of the same name would
    // otherwise hide.
    QCOMPARE(::decodeBody(contentType, body), expected);
}

QTEST_GUILESS_MAIN(TestAnswerDecoding)
#include "tst_answerdecoding.moc"
