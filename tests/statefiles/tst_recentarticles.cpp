// The list of recent articles in its file: read back by a later program,
// bounded in number and age, a note's outcome marked on the article its
// program recorded, no password ever in it, broken files passed over and
// written anew, and writers in parallel losing none of each other's articles.

#include "statefiles/recentarticles.h"
#include "tests/support/tempworkdir.h"

#include <QtTest>

#include <thread>
#include <vector>

namespace {

const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());

RecentArticle article(int number, NoteOutcome outcome = NoteOutcome::Started)
{
    return RecentArticle { .blogName = QStringLiteral("博客%1").arg(number),
        .title = QStringLiteral("文章%1").arg(number),
        .link = QStringLiteral("http://blog.example/%1").arg(number),
        .id = QString::number(number),
        .outcome = outcome };
}

QStringList titlesOf(const QList<RecentArticle> &articles)
{
    QStringList titles;
    for (const RecentArticle &kept : articles)
        titles << kept.title;
    return titles;
}

QStringList titlesFor(std::initializer_list<int> numbers)
{
    QStringList titles;
    for (int number : numbers)
        titles << article(number).title;
    return titles;
}

} // namespace

Q_DECLARE_METATYPE(NoteOutcome)

class TestRecentArticles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A program records, a later one (a restart) reads the same list back,
    // newest first, with what each note said.
    void laterProgramReadsTheListBack()
    {
        TempWorkDir dir;
        QDateTime now = start;
        {
            RecentArticles first(recentArticlesFileName, [&now] { return now; });
            QVERIFY(first.record(article(1)));
            now = now.addSecs(60);
            QVERIFY(first.record(article(2)));
            QVERIFY(first.record(article(1, NoteOutcome::Shown)));
        }
        const QList<RecentArticle> read
            = RecentArticles(recentArticlesFileName, [&now] { return now; }).articles();
        QCOMPARE(read.size(), 2);
        RecentArticle expectedNewer = article(2);
        expectedNewer.announced = start.addSecs(60);
        RecentArticle expectedOlder = article(1, NoteOutcome::Shown);
        expectedOlder.announced = start;
        QCOMPARE(read.at(0), expectedNewer);
        QCOMPARE(read.at(1), expectedOlder);
    }

    // A note marks the newest of its articles that nothing was heard of;
    // where there is none, it adds itself.
    void noteMarksItsOwnArticle_data()
    {
        QTest::addColumn<QList<int>>("recorded"); // oldest first; negative: already Shown
        QTest::addColumn<int>("note"); // the article whose note reports GaveWay
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<NoteOutcome>>("outcomes");

        using O = NoteOutcome;
        QTest::newRow("its article, among others: marked in place") << QList<int> { 1, 2,
            3 } << 2 << titlesFor({ 3, 2, 1 }) << QList<O> { O::Started, O::GaveWay, O::Started };
        QTest::newRow("announced twice: the newer one waiting is marked") << QList<int> { 2, -2,
            1 } << 2 << titlesFor({ 1, 2, 2 }) << QList<O> { O::Started, O::Shown, O::GaveWay };
        QTest::newRow("no article of its own: added as the newest")
            << QList<int> { 1 } << 5 << titlesFor({ 5, 1 }) << QList<O> { O::GaveWay, O::Started };
        QTest::newRow("its article already marked: added again, not overwritten")
            << QList<int> { -4 } << 4 << titlesFor({ 4, 4 }) << QList<O> { O::GaveWay, O::Shown };
    }

    void noteMarksItsOwnArticle()
    {
        QFETCH(QList<int>, recorded);
        QFETCH(int, note);
        QFETCH(QStringList, titles);
        QFETCH(QList<NoteOutcome>, outcomes);

        TempWorkDir dir;
        RecentArticles list;
        for (int number : recorded) {
            QVERIFY(list.record(article(std::abs(number))));
            if (number < 0)
                QVERIFY(list.record(article(-number, NoteOutcome::Shown)));
        }
        QVERIFY(list.record(article(note, NoteOutcome::GaveWay)));

        const QList<RecentArticle> read = list.articles();
        QCOMPARE(titlesOf(read), titles);
        QList<NoteOutcome> readOutcomes;
        for (const RecentArticle &kept : read)
            readOutcomes << kept.outcome;
        QCOMPARE(readOutcomes, outcomes);
    }

    // The newest maxArticles, none announced more than maxAge ago.
    void keepsTheNewestWithinAgeAndNumber()
    {
        TempWorkDir dir;
        QDateTime now = start;
        RecentArticles list(recentArticlesFileName, [&now] { return now; });
        QVERIFY(list.record(article(0)));
        now = now.addSecs(3600);
        for (int number = 1; number <= RecentArticles::maxArticles + 3; ++number)
            QVERIFY(list.record(article(number)));
        QList<RecentArticle> read = list.articles();
        QCOMPARE(read.size(), RecentArticles::maxArticles);
        QCOMPARE(read.first().title, article(RecentArticles::maxArticles + 3).title);
        QCOMPARE(read.last().title, article(4).title);

        // They stay until they are exactly the age, and go the second after
        // it, from the file too at the next change.
        now = start.addSecs(3600 + RecentArticles::maxAge.count());
        QCOMPARE(list.articles().size(), RecentArticles::maxArticles);
        now = start.addSecs(3600 + RecentArticles::maxAge.count() + 1);
        QVERIFY(list.articles().isEmpty());
        QVERIFY(list.record(article(99)));
        // Read at a moment when the old ones would still stand, had they
        // stayed in the file.
        now = start.addSecs(3600);
        QCOMPARE(titlesOf(list.articles()), titlesFor({ 99 }));
    }

    // No user name or password is written, wherever in the article an
    // address carries them; the note's own link, which still has them,
    // finds its article all the same.
    void keepsNoCredentials()
    {
        TempWorkDir dir;
        RecentArticles list;
        RecentArticle secret { .blogName = QStringLiteral("博客 http://me:secret@blog.example/"),
            .title = QStringLiteral("见 https://me:secret@blog.example/x"),
            .link = QStringLiteral("http://me:secret@blog.example/a?b=c"),
            .id = QStringLiteral("7") };
        QVERIFY(list.record(secret));
        secret.outcome = NoteOutcome::Shown;
        QVERIFY(list.record(secret));

        const QByteArray file = dir.readFile(recentArticlesFileName);
        QVERIFY2(!file.contains("secret") && !file.contains("me:"), file.constData());
        const QList<RecentArticle> read = list.articles();
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().link, QStringLiteral("http://blog.example/a?b=c"));
        QCOMPARE(read.first().title, QStringLiteral("见 https://blog.example/x"));
        QCOMPARE(read.first().outcome, NoteOutcome::Shown);
        // The user's alone.
        const QFile::Permissions others
            = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QVERIFY(!(QFileInfo(dir.filePath(recentArticlesFileName)).permissions() & others));
    }

    // Whatever the file holds, the list reads as empty (or as the articles
    // that are sound), and the next article is written over it.
    void brokenFileIsPassedOverAndWrittenAnew_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("readBefore");

        QTest::newRow("not JSON") << QByteArray("{\"format\": \"corvane rec") << QStringList();
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("another file's format")
            << QByteArray(R"({"format":"corvane feed memory","version":1,"articles":[]})") << QStringList();
        QTest::newRow("a newer version") << QByteArray(
            R"({"format":"corvane recent articles","version":2,"articles":[)"
            R"({"announced":1772366400,"blog":"b","title":"t","link":"","id":"1","note":"shown"}]})")
                                         << QStringList();
        QTest::newRow("articles of wrong shapes among a sound one") << QByteArray(
            R"({"format":"corvane recent articles","version":1,"articles":[7,)"
            R"({"announced":"now","blog":"b","title":"x","link":"","id":"1","note":"shown"},)"
            R"({"announced":1772366400,"blog":"b","title":"y","link":"","id":"1","note":"seen"},)"
            R"({"announced":1772366400,"blog":"b","title":"好","link":"","id":"1","note":"shown"}]})")
                                                                    << QStringList { QStringLiteral("好") };
        QTest::newRow("too large") << QByteArray(RecentArticles::maxFileBytes + 1, ' ') << QStringList();
    }

    void brokenFileIsPassedOverAndWrittenAnew()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, readBefore);

        TempWorkDir dir;
        dir.writeFile(recentArticlesFileName, content);
        RecentArticles list(recentArticlesFileName, [] { return start.addSecs(60); });
        QCOMPARE(titlesOf(list.articles()), readBefore);
        QVERIFY(list.record(article(1)));
        QCOMPARE(titlesOf(list.articles()), QStringList { article(1).title } + readBefore);
    }

    // A folder where the file should be: nothing to read, nothing written,
    // and no failure beyond the false.
    void unwritablePlaceFailsQuietly()
    {
        TempWorkDir dir;
        dir.makeFolder(recentArticlesFileName);
        RecentArticles list;
        QVERIFY(list.articles().isEmpty());
        QVERIFY(!list.record(article(1)));
        QVERIFY(QFileInfo(dir.filePath(recentArticlesFileName)).isDir());
    }

    // Writers in parallel, each with its own lock file open, as corvane and
    // several notes are: none loses another's article.
    void parallelWritersLoseNothing()
    {
        TempWorkDir dir;
        constexpr int writers = 4;
        constexpr int each = RecentArticles::maxArticles / writers;
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([writer] {
                RecentArticles list;
                for (int number = 0; number < each; ++number)
                    list.record(article(writer * each + number));
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QStringList titles = titlesOf(RecentArticles().articles());
        titles.sort();
        QStringList expected;
        for (int number = 0; number < writers * each; ++number)
            expected << article(number).title;
        expected.sort();
        QCOMPARE(titles, expected);
    }
};

QTEST_GUILESS_MAIN(TestRecentArticles)
#include "tst_recentarticles.moc"
