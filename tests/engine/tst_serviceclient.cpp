// The service client against a stand-in service on 127.0.0.1: the two
// requests as they go on the wire, and every kind of answer.

#include "main/engine/serviceclient.h"

#include "common/base/textrules.h"
#include "tests/support/loopbackserver.h"
#include "tests/support/scopedenv.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The path both requests are posted to; the expected request line in requestBytes spells it out
// again, so the two must change together.
constexpr char servicePath[] = "/corvane/main.php";

// The service stand-in for one test: the client goes to it through the
// service host override.
class ServiceFixture {
public:
    // Sets 20-second connect and idle limits on the HttpClient before the ServiceClient built on
    // it sends anything.
    ServiceFixture()
    {
        HttpLimits limits;
        limits.connectTimeout = 20s;
        limits.idleTimeout = 20s;
        http.setLimits(limits);
    }

    // Only the service path is routed, to an ok reply with the given body; the Content-Type
    // defaults to UTF-8 XML, and answerCharsets passes others, an empty one included.
    void answerWith(const QByteArray &xml, const QByteArray &contentType = "text/xml; charset=utf-8")
    {
        server.setRoutes({ { servicePath, Reply::ok(xml, contentType) } });
    }

    // Members are built in declaration order: the server must exist before serviceHost reads its
    // host and port, and http before service is built on it.
    LoopbackServer server;
    ScopedEnv serviceHost { "CORVANE_SERVICE_HOST", server.hostAndPort() };
    HttpClient http;
    ServiceClient service { http };
};

// One outcome flattened for comparison: its kind and its message.
QString kindOf(const AccountCheckOutcome &outcome)
{
    // Each alternative becomes a prefix plus its message, so one QCOMPARE checks kind and text
    // together; the last branch takes whatever alternative is left and reports it as unreadable
    // with its message, while an unreachable outcome carries no text here.
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AccountAccepted>)
                return "accepted: " + value.message;
            else if constexpr (std::is_same_v<T, ServiceRefused>)
                return "refused: " + value.message;
            else if constexpr (std::is_same_v<T, ServiceUnreachable>)
                return QStringLiteral("unreachable");
            else
                return "unreadable: " + value.message;
        },
        outcome);
}

// A blog becomes its six optional fields in a fixed order; any outcome that is not a blog is
// flattened as for the account check.
QString kindOf(const NextBlogOutcome &outcome)
{
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, BlogEntry>) {
                QStringList fields;
                // A present field is bracketed and an absent one is a dash, so an empty value and
                // a missing one stay apart: name n and id 7 with nothing else gives "blog: [n] [7]
                // - - - -".
                for (const auto &field :
                    { value.name, value.id, value.domain, value.language, value.encode, value.rss_url })
                    fields += field ? "[" + *field + "]" : QStringLiteral("-");
                return "blog: " + fields.join(' ');
            } else if constexpr (std::is_same_v<T, ServiceRefused>) {
                return "refused: " + value.message;
            } else if constexpr (std::is_same_v<T, ServiceUnreachable>) {
                return QStringLiteral("unreachable");
            } else {
                return "unreadable: " + value.message;
            }
        },
        outcome);
}

} // namespace

// Each slot builds its own ServiceFixture, so no routes or recorded requests carry over from one
// row to the next.
class TestServiceClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestBytes_data();
    void requestBytes();
    void accountCheckAnswers_data();
    void accountCheckAnswers();
    void nextBlogAnswers_data();
    void nextBlogAnswers();
    void unreadableAnswerCarriesReaderMessage();
    void unreachable_data();
    void unreachable();
    void redirectedPostKeepsItsBody();
    void redirectedPostElsewhere_data();
    void redirectedPostElsewhere();
    void answerCharsets_data();
    void answerCharsets();
};

// An empty cursorFile selects the account check; any other value is parsed as the cursor and sends
// the next-blog request. The body column is the exact form body: the account keeps every
// character, CR LF included, and only the characters the rows list are percent-encoded as UTF-8
// bytes, so "a b\t中" goes as a%20b%09%E4%B8%AD while & = + / ? : pass through raw.
void TestServiceClient::requestBytes_data()
{
    QTest::addColumn<QString>("cursorFile"); // empty: the account check
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("account check, line break of the account file kept")
        << QString() << u"abc\r\n"_s << QByteArray("action=account&account=abc%0D%0A");
    // The cursor text is parsed to a number before it is sent, so its leading zeros vanish from
    // the body.
    QTest::newRow("next blog, cursor 007 goes as 7")
        << u"007"_s << u"abc"_s << QByteArray("action=get&position=7&account=abc");
    QTest::newRow("negative cursor") << u"-12"_s << u"abc"_s
                                     << QByteArray("action=get&position=-12&account=abc");
    QTest::newRow("blank, tab and Chinese are encoded")
        << QString() << u"a b\t中"_s << QByteArray("action=account&account=a%20b%09%E4%B8%AD");
    QTest::newRow("the fourteen reserved characters are encoded")
        << QString() << u"*<>#%\"{}|\\^[]`"_s
        << QByteArray("action=account&account=%2A%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60");
    QTest::newRow("& = + / ? : and the rest of ASCII go unchanged")
        << QString() << u"x&y=z+/?:~!$'()_.-"_s << QByteArray("action=account&account=x&y=z+/?:~!$'()_.-");
    // U+1F600 is two UTF-16 units in the QString but one character, sent as its four UTF-8 bytes.
    QTest::newRow("a surrogate pair is one character")
        << u"1"_s << u"\U0001F600"_s << QByteArray("action=get&position=1&account=%F0%9F%98%80");
    // A byte-order mark is encoded like any other character, wherever it stands, rather than being
    // dropped at the start.
    QTest::newRow("U+FEFF is a character like any other, at the start too")
        << QString() << u"\uFEFFabc\uFEFF"_s << QByteArray("action=account&account=%EF%BB%BFabc%EF%BB%BF");
}

// Sends one request and compares the first raw request the server recorded with a fully
// spelled-out HTTP/1.0 request, header order included.
void TestServiceClient::requestBytes()
{
    QFETCH(QString, cursorFile);
    QFETCH(QString, account);
    QFETCH(QByteArray, body);

    ServiceFixture fixture;
    // One ok answer serves both kinds of row; only the account check reads it as a success.
    fixture.answerWith("<r><ok>fine</ok></r>");
    if (cursorFile.isEmpty()) {
        QCOMPARE(kindOf(fixture.service.CheckAccount(account)), u"accepted: fine"_s);
    } else {
        // Turns "007" into 7 and "-12" into -12; the QVERIFY stops the row if the row's own cursor
        // text does not parse.
        const std::optional<qint32> position = parseWholeNumber(cursorFile);
        QVERIFY(position);
        // An acceptance holds none of a blog's fields: no blog at all.
        QVERIFY(kindOf(fixture.service.GetNextBlog(*position, account)).startsWith(u"unreadable: "_s));
    }

    // The emptiness check keeps at() from failing when the client never reached the server.
    const QList<RecordedRequest> requests = fixture.server.requests();
    QVERIFY(!requests.isEmpty());
    QByteArray expected = "POST /corvane/main.php HTTP/1.0\r\n"
                          "Connection: keep-alive\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n";
    // Content-Length is the body's byte count: for "action=get&position=7&account=abc" it is 33.
    expected += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The Host header carries the local server's host and port, as taken from the override.
    expected += "Host: " + fixture.server.hostAndPort() + "\r\n";
    expected += "Accept: text/html, */*\r\n"
                "Accept-Encoding: identity\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                "\r\n";
    expected += body;
    QCOMPARE(requests.at(0).raw, expected);
}

// The rows pin how the first child of the document element decides the outcome: an element named
// exactly "error" is a refusal with its text, and any other first child (element, comment, text or
// CDATA) is an acceptance with its text. XML white-space text before it is skipped, but a CDATA
// section of blanks counts. Empty text, text mixed with a comment or holding an element, a
// childless document element, an empty answer or a malformed one are all unreadable.
void TestServiceClient::accountCheckAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("error element is a refusal")
        << QByteArray("<r><error>no such account</error></r>") << u"refused: no such account"_s;
    QTest::newRow("Error with a capital E is an acceptance")
        << QByteArray("<r><Error>no such account</Error></r>") << u"accepted: no such account"_s;
    QTest::newRow("any other element is an acceptance with its text")
        << QByteArray("<?xml version=\"1.0\"?><result><ok>welcome</ok><error>x</error></result>")
        << u"accepted: welcome"_s;
    QTest::newRow("white space before the first element does not count")
        << QByteArray("<r>\r\n\t <error>late</error></r>") << u"refused: late"_s;
    QTest::newRow("a comment first is accepted with its text")
        << QByteArray("<r><!--hello--><error>x</error></r>") << u"accepted: hello"_s;
    QTest::newRow("a comment saying error is not an error element")
        << QByteArray("<r><!--error--></r>") << u"accepted: error"_s;
    QTest::newRow("text first is accepted with its text")
        << QByteArray("<r>plain<error>x</error></r>") << u"accepted: plain"_s;
    QTest::newRow("a white-space CDATA section counts as the first child")
        << QByteArray("<r><![CDATA[  ]]><error>x</error></r>") << u"accepted:   "_s;
    QTest::newRow("error text in a CDATA section")
        << QByteArray("<r><error><![CDATA[a < b]]></error></r>") << u"refused: a < b"_s;
    // Entity and character references are resolved in the refusal text before it is compared.
    QTest::newRow("error text with entities")
        << QByteArray("<r><error>a &amp; &#x4E2D;</error></r>") << u"refused: a & 中"_s;
    QTest::newRow("empty error element is unreadable") << QByteArray("<r><error/></r>") << u"unreadable"_s;
    QTest::newRow("error holding text and a comment is unreadable")
        << QByteArray("<r><error>a<!--b--></error></r>") << u"unreadable"_s;
    QTest::newRow("error holding an element is unreadable")
        << QByteArray("<r><error><b>x</b></error></r>") << u"unreadable"_s;
    QTest::newRow("accepting element without text is unreadable")
        << QByteArray("<r><ok></ok></r>") << u"unreadable"_s;
    QTest::newRow("empty comment first is unreadable") << QByteArray("<r><!----></r>") << u"unreadable"_s;
    QTest::newRow("document element without child is unreadable") << QByteArray("<r/>") << u"unreadable"_s;
    QTest::newRow("empty answer is unreadable") << QByteArray() << u"unreadable"_s;
    QTest::newRow("not well-formed is unreadable") << QByteArray("<r><ok>x</r>") << u"unreadable"_s;
}

void TestServiceClient::accountCheckAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);

    ServiceFixture fixture;
    fixture.answerWith(answer);

    const QString actual = kindOf(fixture.service.CheckAccount(u"abc"_s));

    // Unreadable rows are checked by kind only, since the message comes from the XML reader; size
    // > 12 requires text after the 12-character "unreadable: " prefix.
    if (outcome == u"unreadable")
        QVERIFY2(actual.startsWith(u"unreadable: ") && actual.size() > 12, qPrintable(actual));
    else
        QCOMPARE(actual, outcome);
}

// The blog is the first child element of the document element, whatever its name. Inside it the
// first element of each field name is kept and later ones and unknown names are ignored; a field
// whose content is empty, mixed with a comment or holding an element is left absent rather than
// failing the blog. For example, x, rss_url u, id 7, id 8, name n give "[n] [7] - - - [u]".
void TestServiceClient::nextBlogAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("outcome"); // fields in the order name id domain language encode rss_url

    QTest::newRow("every field") << QByteArray(
        "<r><blog><name>博客</name><id>12</id><domain>d.cn</domain><language>cn</language>"
        "<encode>utf-8</encode><rss_url>http://d.cn/rss</rss_url></blog></r>")
                                 << u"blog: [博客] [12] [d.cn] [cn] [utf-8] [http://d.cn/rss]"_s;
    QTest::newRow("any element name, any order, first of a name counts, others ignored")
        << QByteArray(
               "<list><item><x>1</x><rss_url>u</rss_url><id>7</id><id>8</id><name>n</name></item></list>")
        << u"blog: [n] [7] - - - [u]"_s;
    QTest::newRow("empty id is unreadable, CDATA name is read")
        << QByteArray("<r><blog><name><![CDATA[a & b]]></name><id></id></blog></r>")
        << u"blog: [a & b] - - - - -"_s;
    QTest::newRow("a field holding text and a comment is unreadable")
        << QByteArray("<r><blog><name>a<!--x--></name><id>3</id></blog></r>") << u"blog: - [3] - - - -"_s;
    QTest::newRow("a field holding an element is unreadable")
        << QByteArray("<r><blog><name><b>a</b></name></blog></r>") << u"blog: - - - - - -"_s;
    QTest::newRow("white space before the blog element does not count")
        << QByteArray("<r>\n  <blog><id>5</id></blog></r>") << u"blog: - [5] - - - -"_s;
    // Only XML's own white space is ignorable: fields made of other spaces
    // are read as they stand.
    QTest::newRow("fields of Unicode spaces are kept") << QByteArray(
        "<r><blog><name>\xE3\x80\x80</name><id>&#x3000;</id><domain>\xC2\xA0</domain>"
        "</blog></r>") << u"blog: [\u3000] [\u3000] [\u00A0] - - -"_s;
    // A U+3000 text node is real text, and for this request a text first child makes the answer
    // unreadable.
    QTest::newRow("ideographic space before the blog element is the first child")
        << QByteArray("<r>\xE3\x80\x80<blog><id>5</id></blog></r>") << u"unreadable"_s;
    QTest::newRow("error element is a refusal")
        << QByteArray("<r><error>no more blogs</error></r>") << u"refused: no more blogs"_s;
    QTest::newRow("error without text is unreadable")
        << QByteArray("<r><error></error></r>") << u"unreadable"_s;
    // Unlike the account check, a comment or text as first child is no answer here: the first
    // child must be a blog or an error element.
    QTest::newRow("a comment first is unreadable")
        << QByteArray("<r><!--c--><blog><id>5</id></blog></r>") << u"unreadable"_s;
    QTest::newRow("text first is unreadable")
        << QByteArray("<r>text<blog><id>5</id></blog></r>") << u"unreadable"_s;
    QTest::newRow("document element without child is unreadable") << QByteArray("<r></r>") << u"unreadable"_s;
    QTest::newRow("not well-formed is unreadable") << QByteArray("<r><blog></r>") << u"unreadable"_s;
    // An element holding none of the six field names is not taken as a blog with every field
    // absent, so an HTML page fails as unreadable.
    QTest::newRow("a first element without any blog field (an XHTML page) is unreadable") << QByteArray(
        "<html><head><title>Log in</title></head><body><p>Wi-Fi</p></body></html>") << u"unreadable"_s;
}

// Cursor 7 and account abc are fixed, so only the answer varies between rows.
void TestServiceClient::nextBlogAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, outcome);

    ServiceFixture fixture;
    fixture.answerWith(answer);

    const QString actual = kindOf(fixture.service.GetNextBlog(7, u"abc"_s));

    if (outcome == u"unreadable")
        QVERIFY2(actual.startsWith(u"unreadable: ") && actual.size() > 12, qPrintable(actual));
    else
        QCOMPARE(actual, outcome);
}

void TestServiceClient::unreadableAnswerCarriesReaderMessage()
{
    ServiceFixture fixture;
    fixture.answerWith("<?xml version=\"1.0\"?>\n<r>\n  <ok>yes</r>\n");

    const auto outcome = fixture.service.CheckAccount(u"abc"_s);

    QVERIFY(std::holds_alternative<ServiceReplyUnreadable>(outcome));
    const QString message = std::get<ServiceReplyUnreadable>(outcome).message;
    QVERIFY2(message.contains(u"3"), qPrintable(message)); // the line number
    QVERIFY2(message.contains(u"  <ok>yes</r>"), qPrintable(message)); // the offending line
}

// An HTTP error status makes the service unreachable even when the body would read as an
// acceptance, and so does a connection closed part-way through the body.
void TestServiceClient::unreachable_data()
{
    QTest::addColumn<Reply>("reply");

    const QByteArray wellFormed = "<r><ok>fine</ok></r>";
    QTest::newRow("404 with a readable body") << Reply::response(404, wellFormed);
    QTest::newRow("500 with a readable body") << Reply::response(500, wellFormed);
    QTest::newRow("connection closed in the middle of the answer") << Reply::closeMidBody();
}

void TestServiceClient::unreachable()
{
    QFETCH(Reply, reply);

    ServiceFixture fixture;
    // Every path gets the row's reply, and both requests below use the same captured copy.
    fixture.server.setHandler([reply](const RecordedRequest &) { return reply; });

    QCOMPARE(kindOf(fixture.service.CheckAccount(u"abc"_s)), u"unreachable"_s);
    QCOMPARE(kindOf(fixture.service.GetNextBlog(1, u"abc"_s)), u"unreachable"_s);
}

// After a 302 on the same server the client posts again at the new path with the same body; 26 is
// the byte count of "action=account&account=abc".
void TestServiceClient::redirectedPostKeepsItsBody()
{
    ServiceFixture fixture;
    fixture.server.setRoutes({
        { servicePath, Reply::redirect("/moved/main.php", 302) },
        { "/moved/main.php", Reply::ok("<r><ok>moved fine</ok></r>") },
    });

    QCOMPARE(kindOf(fixture.service.CheckAccount(u"abc"_s)), u"accepted: moved fine"_s);

    const QList<RecordedRequest> requests = fixture.server.requests();
    // Exactly two requests: the original POST and the one that follows the redirect.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).target, QByteArray("/moved/main.php"));
    QCOMPARE(requests.at(1).body, QByteArray("action=account&account=abc"));
    QCOMPARE(requests.at(1).header("Content-Length"), QByteArray("26"));
}

// A 303 asks for the answer with a GET, without the account; a redirection
// that would take the account to another site is not followed.
void TestServiceClient::redirectedPostElsewhere_data()
{
    QTest::addColumn<QByteArray>("redirect"); // status and Location; {other}: another site
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QByteArray>("otherSaw"); // the other site's request line and body; empty: nothing

    // The expected "GET /answer.xml " ends in a blank because the empty body is joined after it.
    QTest::newRow("303 to another site: a GET without the account")
        << QByteArray("303 {other}/answer.xml") << u"accepted: fetched"_s << QByteArray("GET /answer.xml ");
    QTest::newRow("307 to another site: unreachable, the account kept")
        << QByteArray("307 {other}/corvane/main.php") << u"unreachable"_s << QByteArray();
    QTest::newRow("302 to another site: unreachable, the account kept")
        << QByteArray("302 {other}/corvane/main.php") << u"unreachable"_s << QByteArray();
}

void TestServiceClient::redirectedPostElsewhere()
{
    QFETCH(QByteArray, redirect);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, otherSaw);

    ServiceFixture fixture;
    LoopbackServer other;
    other.setHandler([](const RecordedRequest &) { return Reply::ok("<r><ok>fetched</ok></r>"); });
    // The redirect column is a three-digit status, a blank, then the Location: mid(4) skips "303
    // ", {other} becomes the second server's URL for an empty path, and left(3) gives the status.
    const QByteArray location = redirect.mid(4).replace("{other}", other.url("").toUtf8());
    fixture.server.setRoutes({ { servicePath, Reply::redirect(location, redirect.left(3).toInt()) } });

    // A distinctive account lets the raw-bytes check below search the other server's request for
    // it.
    QCOMPARE(kindOf(fixture.service.CheckAccount(u"secret-account"_s)), outcome);

    // The service server sees only the first POST in every row; no redirect is followed back to
    // it.
    QCOMPARE(fixture.server.requests().size(), 1);
    const QList<RecordedRequest> seen = other.requests();
    // For 302 and 307 the other server must see no request at all; for 303 it must see exactly
    // one.
    QCOMPARE(seen.size(), otherSaw.isEmpty() ? 0 : 1);
    if (!otherSaw.isEmpty()) {
        QCOMPARE(seen.at(0).method + ' ' + seen.at(0).target + ' ' + seen.at(0).body, otherSaw);
        // The whole raw request is searched, headers and target included, not only the body.
        QVERIFY(!seen.at(0).raw.contains("secret-account"));
    }
}

// The Content-Type charset alone decides how the bytes become text: a known named charset wins
// even against the XML declaration, while no charset, no header or an unknown name reads each byte
// as one Latin-1 character. The four Chinese characters' twelve UTF-8 bytes then become twelve
// characters.
void TestServiceClient::answerCharsets_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");

    const QByteArray utf8Answer = u"<r><ok>中文博客</ok></r>"_s.toUtf8();
    QTest::newRow("utf-8 named") << QByteArray("text/xml; charset=utf-8") << utf8Answer << u"中文博客"_s;
    QTest::newRow("text/xml without charset is one character per byte")
        << QByteArray("text/xml") << utf8Answer << QString::fromLatin1(u"中文博客"_s.toUtf8());
    QTest::newRow("no Content-Type is one character per byte")
        << QByteArray() << utf8Answer << QString::fromLatin1(u"中文博客"_s.toUtf8());
    QTest::newRow("gbk named; the XML declaration plays no part")
        << QByteArray("text/xml; charset=gbk")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><r><ok>\xd6\xd0\xce\xc4</ok></r>")
        << u"中文"_s;
    QTest::newRow("unknown charset is one character per byte") << QByteArray(
        "text/xml; charset=x-klingon") << utf8Answer << QString::fromLatin1(u"中文博客"_s.toUtf8());
    // With charset=utf-8 a leading UTF-8 byte-order mark is not taken as content before the
    // document element.
    QTest::newRow("byte-order mark before the document")
        << QByteArray("text/xml; charset=utf-8") << QByteArray("\xef\xbb\xbf<r><ok>bom</ok></r>") << u"bom"_s;
}

void TestServiceClient::answerCharsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);

    ServiceFixture fixture;
    fixture.answerWith(answer, contentType);

    // Every row's body has an ok element as first child, so each expects an acceptance carrying
    // the decoded text.
    QCOMPARE(kindOf(fixture.service.CheckAccount(u"abc"_s)), "accepted: " + message);
}

// A QCoreApplication main is enough; nothing here shows a widget.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_serviceclient.moc"
