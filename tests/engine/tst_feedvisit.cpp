// The two decisions of a feed visit, from tables and without a server: what
// a visit does from what is kept and the clock, whether the first answer
// calls for the feed's own address, and what the answers leave kept.

#include "main/engine/feedvisit.h"

#include "common/base/overloaded.h"

#include <QtTest>

namespace {

// Every freshness, hold and permanent-redirection moment in the tables is set from this fixed
// instant. describe() reports those moments as seconds or days from it, so the results never
// depend on the real clock.
const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
const QString feedUrl = QStringLiteral("http://blog.example/feed.xml");
const QString target = QStringLiteral("https://new.example/feed.xml");
const QString ownOrigin = QStringLiteral("http://blog.example:80");
const QString targetOrigin = QStringLiteral("https://new.example:443");
// The encoding the kept feed was read under. The row that plans with "gbk" instead expects a plain
// ask with no validators, even though the kept article is still fresh.
const QString encode = QStringLiteral("utf-8");
const LatestArticle keptArticle { QStringLiteral("kept"), QStringLiteral("http://blog.example/1") };
const LatestArticle newArticle { QStringLiteral("new"), QStringLiteral("http://blog.example/2") };

using MaybeKept = std::optional<KeptFeed>;
using Answers = QList<FeedAnswer>;

// What an earlier visit left: the article with its ETag, stale unless told,
// and where a permanent redirection leads, ten days into its thirty.
KeptFeed kept(const QString &permanentAddress = {}, const QDateTime &freshUntil = {})
{
    // The kept feed carries ETag "v1" and a freshFor of 300 s. In the 304 rows the outcome shows
    // "fresh 300 s", so that span becomes the new freshness when no max-age comes back.
    KeptFeed feed;
    feed.validators.ifNoneMatch = "\"v1\"";
    feed.article = keptArticle;
    feed.encode = encode;
    feed.freshUntil = freshUntil;
    feed.freshFor = std::chrono::seconds(300);
    feed.permanentAddress = permanentAddress;
    // permanentUntil is set only together with a target, to now + 20 days, which describe() prints
    // as "for 20 days". A target without it prints as "from now".
    if (!permanentAddress.isEmpty())
        feed.permanentUntil = now.addDays(20);
    return feed;
}

// A kept feed that holds nothing but a permanent target, with no article and no validators. The
// plan asks the target without conditions, and fails outright when the target's origin is held.
KeptFeed targetAlone()
{
    KeptFeed feed;
    feed.permanentAddress = target;
    feed.permanentUntil = now.addDays(20);
    return feed;
}

// Empty arguments leave the matching header empty. In the tables an empty header counts as absent,
// e.g. a 503 without Retry-After.
HttpCacheFields cacheFields(
    const QByteArray &etag, const QByteArray &cacheControl = {}, const QByteArray &retryAfter = {})
{
    HttpCacheFields fields;
    fields.etag = etag;
    fields.cacheControl = cacheControl;
    fields.retryAfter = retryAfter;
    return fields;
}

// An answer with a status the client hands over as a response; `read` is
// what its body reads as.
FeedAnswer response(const QString &asked, int status, const FeedReadResult &read,
    const HttpCacheFields &cache = {}, const QString &permanentAddress = {})
{
    HttpResponse answer;
    answer.status = status;
    // When a permanent target is given, the response's address is that target, as after a followed
    // permanent redirection. Otherwise the response's address is the address asked.
    answer.address = permanentAddress.isEmpty() ? asked : permanentAddress;
    answer.cache = cache;
    answer.permanentAddress = permanentAddress;
    return FeedAnswer { asked, answer, read };
}

// A status that is no success from the address asked, or (0) no answer.
FeedAnswer failure(const QString &asked, int status, const HttpCacheFields &cache = {})
{
    HttpFailure failed;
    failed.reason = QStringLiteral("status %1").arg(status);
    failed.status = status;
    // Status 0 stands for no answer at all, so no address is recorded. Any other status records
    // the address that was asked.
    failed.address = status != 0 ? asked : QString();
    failed.cache = cache;
    // The read result of a failure is a download failure carrying the same reason text. describe()
    // shows it as "<download failed>".
    return FeedAnswer { asked, failed, FeedDownloadFailed { failed.reason } };
}

FeedAnswer article(const QString &asked, const LatestArticle &given, const HttpCacheFields &cache = {})
{
    return response(asked, 200, given, cache);
}

FeedAnswer notModified(const QString &asked, const HttpCacheFields &cache = {})
{
    // A 304 has no body to read, so its read is a download failure. The tables still expect the
    // kept article as the result, so concludeVisit takes the article from what was kept.
    return response(asked, 304, FeedDownloadFailed { QStringLiteral("status 304") }, cache);
}

FeedAnswer noFeed(const QString &asked)
{
    return response(asked, 200, FeedParseFailed { QStringLiteral("not a feed") });
}

// The plan is made with no freshness check passing, since the kept() defaults have no freshUntil.
// std::get throws if the plan is not AskFeed, so callers pass only memories that lead to asking.
AskFeed askingPlan(const MaybeKept &feed, const QStringList &held = {})
{
    const VisitPlan plan
        = planVisit(feedUrl, encode, VisitMemory { feed, QSet<QString>(held.begin(), held.end()) }, now);
    return std::get<AskFeed>(plan);
}

QString describe(const VisitPlan &plan)
{
    return std::visit(
        overloaded {
            [](const UseKeptArticle &use) { return QStringLiteral("the kept ") + use.article.link; },
            [](const FailWhileHeld &held) { return QStringLiteral("fail, held: ") + held.origin; },
            [](const AskFeed &ask) {
                QString text = QStringLiteral("ask ") + ask.address;
                // Only the ETag is shown among the conditions. A plan without any conditions
                // prints the bare address.
                if (ask.conditions.any())
                    text += QStringLiteral(" with ") + QString::fromLatin1(ask.conditions.ifNoneMatch);
                if (ask.fallback)
                    text += QStringLiteral(", then ") + *ask.fallback;
                return text;
            },
        },
        plan);
}

QString describe(const FeedReadResult &result)
{
    if (const auto *given = std::get_if<LatestArticle>(&result))
        return given->link;
    // Anything that is neither an article nor a parse failure is reported as a download failure.
    return std::holds_alternative<FeedParseFailed>(result) ? QStringLiteral("<parse failed>")
                                                           : QStringLiteral("<download failed>");
}

// What is kept, with moments counted from now.
QString describe(const MaybeKept &feed)
{
    // A nullopt keep means the visit leaves what was kept exactly as it was.
    if (!feed)
        return QStringLiteral("unchanged");
    QStringList parts;
    parts += feed->article ? feed->article->link : QStringLiteral("no article");
    if (!feed->validators.ifNoneMatch.isEmpty())
        parts += QStringLiteral("ETag ") + QString::fromLatin1(feed->validators.ifNoneMatch);
    if (!feed->validators.ifModifiedSince.isEmpty())
        parts += QStringLiteral("Last-Modified ") + QString::fromLatin1(feed->validators.ifModifiedSince);
    // Freshness is shown as seconds from now. For example, an answer with max-age=600 shows "fresh
    // 600 s".
    if (feed->freshUntil.isValid())
        parts += QStringLiteral("fresh %1 s").arg(now.secsTo(feed->freshUntil));
    if (!feed->permanentAddress.isEmpty()) {
        // A target first learned in this visit has no valid permanentUntil yet, and is shown as
        // "from now". A target learned earlier shows the days left on its deadline.
        parts += QStringLiteral("to ") + feed->permanentAddress
            + (feed->permanentUntil.isValid()
                    ? QStringLiteral(" for %1 days").arg(now.daysTo(feed->permanentUntil))
                    : QStringLiteral(" from now"));
    }
    return parts.join(QStringLiteral(", "));
}

QStringList describe(const QList<OriginHold> &holds)
{
    QStringList shown;
    for (const OriginHold &hold : holds)
        shown += QStringLiteral("%1 for %2 s").arg(hold.origin).arg(hold.duration.count());
    return shown;
}

} // namespace

// These declarations let QTest data columns carry these types.
Q_DECLARE_METATYPE(MaybeKept)
Q_DECLARE_METATYPE(FeedAnswer)
Q_DECLARE_METATYPE(Answers)

class TestFeedVisit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theVisitIsPlannedFromWhatIsKept_data();
    void theVisitIsPlannedFromWhatIsKept();
    void aTargetThatGaveNoFeedCallsForTheFeedsOwnAddress_data();
    void aTargetThatGaveNoFeedCallsForTheFeedsOwnAddress();
    void theAnswersDecideWhatIsKept_data();
    void theAnswersDecideWhatIsKept();
};

void TestFeedVisit::theVisitIsPlannedFromWhatIsKept_data()
{
    QTest::addColumn<MaybeKept>("feed");
    QTest::addColumn<QStringList>("held"); // origins
    QTest::addColumn<QString>("blogEncode");
    QTest::addColumn<QString>("plan");

    const QString askOwn = QStringLiteral("ask ") + feedUrl;
    const QString askOwnWithTag = askOwn + QStringLiteral(" with \"v1\"");
    const QString askTarget = QStringLiteral("ask ") + target;
    QTest::newRow("nothing kept: the feed, plainly") << MaybeKept() << QStringList() << encode << askOwn;
    QTest::newRow("fresh: the kept article, nobody asked")
        << MaybeKept(kept({}, now.addSecs(1))) << QStringList() << encode << "the kept http://blog.example/1";
    // A freshUntil equal to now already counts as stale. The feed is asked, with its validators.
    QTest::newRow("freshness ends at its moment: asked with the validators")
        << MaybeKept(kept({}, now)) << QStringList() << encode << askOwnWithTag;
    // The kept article is fresh for 600 s more, but it was read under utf-8. Planning under
    // another encoding ignores both the freshness and the validators.
    QTest::newRow("read under another encode: no match, asked plainly")
        << MaybeKept(kept({}, now.addSecs(600))) << QStringList() << "gbk" << askOwn;
    // kept() has no freshUntil, so it is stale. Yet a held own origin gives the kept article
    // instead of a request.
    QTest::newRow("the feed's server held: the kept article")
        << MaybeKept(kept()) << QStringList { ownOrigin } << encode << "the kept http://blog.example/1";
    QTest::newRow("the feed's server held, nothing kept: fails")
        << MaybeKept() << QStringList { ownOrigin } << encode << "fail, held: " + ownOrigin;
    QTest::newRow("another server held: asked")
        << MaybeKept(kept()) << QStringList { targetOrigin } << encode << askOwnWithTag;
    // The target is asked first, with the validators of the kept feed. The feed's own address is
    // the fallback.
    QTest::newRow("a target: asked there, the feed's own address behind it")
        << MaybeKept(kept(target)) << QStringList() << encode << askTarget + " with \"v1\", then " + feedUrl;
    QTest::newRow("a target alone: asked plainly, the feed's own address behind it")
        << MaybeKept(targetAlone()) << QStringList() << encode << askTarget + ", then " + feedUrl;
    // With the target's origin held nothing is asked. The own address is not tried either,
    // although its server is not held.
    QTest::newRow("a held target: the kept article, the feed's own server not asked") << MaybeKept(
        kept(target)) << QStringList { targetOrigin } << encode << "the kept http://blog.example/1";
    QTest::newRow("a held target, no article: fails")
        << MaybeKept(targetAlone()) << QStringList { targetOrigin } << encode
        << "fail, held: " + targetOrigin;
    // Because the own origin is held, the plan carries no fallback behind the target.
    QTest::newRow("a target while the feed's own server is held: nothing behind it")
        << MaybeKept(kept(target)) << QStringList { ownOrigin } << encode << askTarget + " with \"v1\"";
}

void TestFeedVisit::theVisitIsPlannedFromWhatIsKept()
{
    QFETCH(MaybeKept, feed);
    QFETCH(QStringList, held);
    QFETCH(QString, blogEncode);
    QFETCH(QString, plan);

    // The held list becomes a set, so duplicate origins count once.
    const VisitMemory memory { feed, QSet<QString>(held.begin(), held.end()) };
    QCOMPARE(describe(planVisit(feedUrl, blogEncode, memory, now)), plan);
}

void TestFeedVisit::aTargetThatGaveNoFeedCallsForTheFeedsOwnAddress_data()
{
    QTest::addColumn<QStringList>("held"); // at the start of the visit
    QTest::addColumn<FeedAnswer>("first"); // the target's answer
    QTest::addColumn<bool>("fallback");

    const QStringList none;
    // The target answered for the feed, with an article or with a 304 to the validators, so no
    // fallback is needed.
    QTest::newRow("its article: done") << none << article(target, newArticle) << false;
    QTest::newRow("304 for the kept article: done") << none << notModified(target) << false;
    // Failures that do not ask to be left alone call for the own address. These include a missing
    // answer and a body that is no feed.
    QTest::newRow("404") << none << failure(target, 404) << true;
    QTest::newRow("500") << none << failure(target, 500) << true;
    QTest::newRow("no answer") << none << failure(target, 0) << true;
    QTest::newRow("a body that is no feed") << none << noFeed(target) << true;
    QTest::newRow("503 without Retry-After") << none << failure(target, 503) << true;
    // A 503 with Retry-After, and a 429 even without it, ask to be left alone. The feed's own
    // address is then not asked.
    QTest::newRow("503 with Retry-After: left alone")
        << none << failure(target, 503, cacheFields({}, {}, "3600")) << false;
    QTest::newRow("429: left alone") << none << failure(target, 429) << false;
    // A held own server rules out the fallback, whatever the target answered.
    QTest::newRow("404 while the feed's own server is held")
        << QStringList { ownOrigin } << failure(target, 404) << false;
}

void TestFeedVisit::aTargetThatGaveNoFeedCallsForTheFeedsOwnAddress()
{
    QFETCH(QStringList, held);
    QFETCH(FeedAnswer, first);
    QFETCH(bool, fallback);

    // The plan comes from kept(target) under the given held origins. `first` is the target's
    // answer.
    QCOMPARE(callsForFallback(askingPlan(kept(target), held), first, now), fallback);
}

void TestFeedVisit::theAnswersDecideWhatIsKept_data()
{
    QTest::addColumn<MaybeKept>("feed"); // at the start of the visit
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("holds");

    // `own` has no target, so only the feed's address is asked. `moved` asks the target first,
    // with the own address behind it.
    const MaybeKept own = kept();
    const MaybeKept moved = kept(target);
    // ETag, max-age and article all come from the 200. Freshness is now + 600 s.
    QTest::newRow("200: what it gave replaces what was kept")
        << own << Answers { article(feedUrl, newArticle, cacheFields("\"v2\"", "max-age=600")) }
        << "http://blog.example/2"
        << "http://blog.example/2, ETag \"v2\", fresh 600 s" << QStringList();
    // The visit's result is still the new article, but no-store leaves no article and no
    // validators kept.
    QTest::newRow("200, no-store: nothing of it kept")
        << own << Answers { article(feedUrl, newArticle, cacheFields("\"v2\"", "no-store")) }
        << "http://blog.example/2"
        << "no article" << QStringList();
    // The 304 carries no max-age, so freshness falls back to the kept freshFor of 300 s. The ETag
    // is replaced by "v2".
    QTest::newRow("304: the kept article, its ETag renewed, the last freshness")
        << own << Answers { notModified(feedUrl, cacheFields("\"v2\"")) } << "http://blog.example/1"
        << "http://blog.example/1, ETag \"v2\", fresh 300 s" << QStringList();
    QTest::newRow("a body that is no feed: the feed is forgotten")
        << own << Answers { noFeed(feedUrl) } << "<parse failed>"
        << "no article" << QStringList();
    // The kept article survives the 404, but its ETag and freshness are dropped.
    QTest::newRow("404 to a conditional request: the validators go")
        << own << Answers { failure(feedUrl, 404) } << "<download failed>"
        << "http://blog.example/1" << QStringList();
    // A 429 without Retry-After holds the origin for a default 600 s. It changes nothing that is
    // kept.
    QTest::newRow("429: held ten minutes, the validators stay")
        << own << Answers { failure(feedUrl, 429) } << "<download failed>"
        << "unchanged" << QStringList { ownOrigin + " for 600 s" };
    QTest::newRow("no answer: nothing learned")
        << own << Answers { failure(feedUrl, 0) } << "<download failed>"
        << "unchanged" << QStringList();
    // No feed was kept before. The permanent redirection is kept with no deadline yet, shown as
    // "from now".
    QTest::newRow("a permanent redirection: its target from now")
        << MaybeKept() << Answers { response(feedUrl, 200, newArticle, {}, target) }
        << "http://blog.example/2"
        << "http://blog.example/2, to " + target + " from now" << QStringList();

    // The deadline stays at now + 20 days and is not renewed by this answer. The ETag is gone
    // because this answer carried none.
    QTest::newRow("the target's article: its thirty days run on")
        << moved << Answers { article(target, newArticle) } << "http://blog.example/2"
        << "http://blog.example/2, to " + target + " for 20 days" << QStringList();
    QTest::newRow("the target's 304: the target stays")
        << moved << Answers { notModified(target) } << "http://blog.example/1"
        << "http://blog.example/1, ETag \"v1\", fresh 300 s, to " + target + " for 20 days" << QStringList();
    // The own address served the feed, so the target is dropped along with the old article and
    // validators.
    QTest::newRow("the target fails, the feed's own address gives its article: the target goes")
        << moved << Answers { failure(target, 500), article(feedUrl, newArticle) } << "http://blog.example/2"
        << "http://blog.example/2" << QStringList();
    QTest::newRow("the target is no feed, the feed's own address answers 304: the target goes")
        << moved << Answers { noFeed(target), notModified(feedUrl) } << "http://blog.example/1"
        << "http://blog.example/1, ETag \"v1\", fresh 300 s" << QStringList();
    // A parse failure at the target followed by no answer at the own address leaves nothing
    // learned.
    QTest::newRow("the target is no feed, no answer at the feed's own address: the target stays")
        << moved << Answers { noFeed(target), failure(feedUrl, 0) } << "<download failed>"
        << "unchanged" << QStringList();
    // The 404 to the conditional request drops the validators. The target is kept, because the own
    // address gave no verdict.
    QTest::newRow("the target refuses the validators, no answer at the feed's own address: they go")
        << moved << Answers { failure(target, 404), failure(feedUrl, 0) } << "<download failed>"
        << "http://blog.example/1, to " + target + " for 20 days" << QStringList();
    // Both addresses answered with failures, so the target and the validators are dropped. The
    // article stays.
    QTest::newRow("the target refuses the validators, the feed's own address fails: both go")
        << moved << Answers { failure(target, 404), failure(feedUrl, 500) } << "<download failed>"
        << "http://blog.example/1" << QStringList();
    // A 410 from the target is treated like the 404. The 304 at the own address confirms the
    // article, so ETag "v1" and 300 s freshness come back.
    QTest::newRow("the target refuses the validators, the feed's own address answers 304 to them")
        << moved << Answers { failure(target, 410), notModified(feedUrl) } << "http://blog.example/1"
        << "http://blog.example/1, ETag \"v1\", fresh 300 s" << QStringList();
    // Only the target's origin is held, for the 3600 s given by Retry-After. The own address is
    // not asked.
    QTest::newRow("the target asks to be left alone: it alone is held, what was kept stays")
        << moved << Answers { failure(target, 503, cacheFields({}, {}, "3600")) } << "<download failed>"
        << "unchanged" << QStringList { targetOrigin + " for 3600 s" };
    // The 500 drops the target. The 429 at the own address holds that origin for 600 s, and the
    // ETag stays.
    QTest::newRow("the feed's own address asks to be left alone after the target failed: the target goes")
        << moved << Answers { failure(target, 500), failure(feedUrl, 429) } << "<download failed>"
        << "http://blog.example/1, ETag \"v1\"" << QStringList { ownOrigin + " for 600 s" };
}

void TestFeedVisit::theAnswersDecideWhatIsKept()
{
    QFETCH(MaybeKept, feed);
    QFETCH(Answers, answers);
    QFETCH(QString, result);
    QFETCH(QString, keep);
    QFETCH(QStringList, holds);

    // Answers are given in the order they were asked, and the plan is made with nothing held.
    const VisitOutcome outcome = concludeVisit(feedUrl, encode, feed, askingPlan(feed), answers, now);
    QCOMPARE(describe(outcome.result), result);
    QCOMPARE(describe(outcome.keep), keep);
    QCOMPARE(describe(outcome.holds), holds);
}

QTEST_GUILESS_MAIN(TestFeedVisit)
#include "tst_feedvisit.moc"
