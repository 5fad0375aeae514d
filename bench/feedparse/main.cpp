// bench_feedparse: the streaming feed parser side by side with its baseline,
// a DOM parse of the same bytes with path selection; then an Atom feed, a
// JSON Feed and a GB18030 feed of the same articles beside the RSS 2.0 parse,
// the peak memory of the JSON Feed and of a depth bomb beside that of the
// RSS 2.0 parse, the peak of 16 MiB JSON Feeds beside a document tree's,
// and the bytes a 100 KB feed takes on the wire with each
// content coding.
//
// Peak memory: each side parses once in a child process of its own, with the
// kernel's high-water mark reset just before, so the figure is that parse's
// alone. Time: both sides in this process, runs alternating, so that a busy
// machine slows both alike; CPU time is the figure the goal is read from.
//
//   bench_feedparse [--megabytes N] [--runs N]

#include "bench/feedparse/domselection.h"
#include "bench/feedparse/jsondocumentselection.h"
#include "bench/feedparse/syntheticfeed.h"
#include "bench/support/forkedrun.h"
#include "bench/support/peakmemory.h"
#include "feeds/feedparser.h"
#include "tests/support/compressedbody.h"

#include <brotli/encode.h>

#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using ParseFunction = FeedParseResult (*)(const QByteArray &);

struct MemoryFigures {
    bool measured = false;
    bool peakWasReset = false;
    qint64 peakKiB = 0;
    bool found = false;
    QString title;
    QString link;
};

struct TimeFigures {
    double medianCpuMs = 0;
    double medianWallMs = 0;
};

// Time on the CPU, which other processes on a busy machine inflate less than
// the wall clock.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray parseOnceForPeak(ParseFunction parse, const QByteArray &feed)
{
    MemoryFigures figures;
    figures.peakWasReset = resetPeakResident();
    const qint64 baseline = peakResidentKiB();
    const FeedParseResult result = parse(feed);
    figures.peakKiB = peakResidentKiB() - baseline;
    if (const auto *article = std::get_if<LatestArticle>(&result)) {
        figures.found = true;
        figures.title = article->title;
        figures.link = article->link;
    }
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << figures.peakWasReset << figures.peakKiB << figures.found << figures.title << figures.link;
    return out;
}

MemoryFigures measureMemory(ParseFunction parse, const QByteArray &feed)
{
    MemoryFigures figures;
    const std::optional<QByteArray> out = runInChild([&] { return parseOnceForPeak(parse, feed); });
    if (!out)
        return figures;
    QDataStream stream(*out);
    stream >> figures.peakWasReset >> figures.peakKiB >> figures.found >> figures.title >> figures.link;
    figures.measured = stream.status() == QDataStream::Ok;
    return figures;
}

void timeOnce(
    ParseFunction parse, const QByteArray &feed, std::vector<double> &cpu, std::vector<double> &wall)
{
    QElapsedTimer timer;
    const double cpuStart = processCpuMs();
    timer.start();
    const FeedParseResult result = parse(feed);
    wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    cpu.push_back(processCpuMs() - cpuStart);
    Q_UNUSED(result);
}

// One warm-up each, then the runs in alternating order.
std::pair<TimeFigures, TimeFigures> measureTimes(
    ParseFunction first, ParseFunction second, const QByteArray &feed, int runs)
{
    first(feed);
    second(feed);
    std::vector<double> cpu[2];
    std::vector<double> wall[2];
    for (int run = 0; run < runs; ++run) {
        const int lead = run % 2;
        const ParseFunction order[2] = { lead == 0 ? first : second, lead == 0 ? second : first };
        timeOnce(order[0], feed, cpu[lead], wall[lead]);
        timeOnce(order[1], feed, cpu[1 - lead], wall[1 - lead]);
    }
    return { { median(cpu[0]), median(wall[0]) }, { median(cpu[1]), median(wall[1]) } };
}

FeedParseResult parseFeed(const QByteArray &feed)
{
    return parseLatestArticle(feed);
}

// The GB18030 feed arrives with its charset named, as a server would send it.
FeedParseResult parseGb18030Feed(const QByteArray &feed)
{
    FeedSource source;
    source.encoding.contentType = "application/rss+xml; charset=GB18030";
    return parseLatestArticle(feed, source);
}

double medianCpuMs(ParseFunction parse, const QByteArray &feed, int runs)
{
    parse(feed);
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int run = 0; run < runs; ++run)
        timeOnce(parse, feed, cpu, wall);
    return median(cpu);
}

qsizetype brotliSize(const QByteArray &data)
{
    size_t size = BrotliEncoderMaxCompressedSize(size_t(data.size()));
    QByteArray out(qsizetype(size), '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, size_t(data.size()),
        reinterpret_cast<const uint8_t *>(data.constData()), &size, reinterpret_cast<uint8_t *>(out.data()));
    return qsizetype(size);
}

int argument(const QStringList &arguments, const QString &name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return fallback;
    return std::max(1, arguments.at(at + 1).toInt());
}

QString mib(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

QString faster(double ours, double baseline)
{
    return QString::number(ours > 0 ? baseline / ours : 0, 'f', 2) + QStringLiteral("x faster");
}

void printRow(const char *label, const QString &stream, const QString &dom, const QString &ratio)
{
    std::printf("%-30s %18s %18s   %s\n", label, qPrintable(stream), qPrintable(dom), qPrintable(ratio));
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int megabytes = argument(arguments, QStringLiteral("--megabytes"), 10);
    const int runs = argument(arguments, QStringLiteral("--runs"), 9);

    const SyntheticFeed feed = makeSyntheticFeed(qsizetype(megabytes) * 1024 * 1024);
    const SyntheticFeed jsonFeed = makeSyntheticJsonFeed(qsizetype(megabytes) * 1024 * 1024);
    const SyntheticFeed depthBomb = makeDepthBomb(16 * 1024 * 1024);
    // Every peak before anything is timed: memory the timed runs freed stays
    // in the heap, and a child reusing it would show no peak at all.
    const MemoryFigures streamMemory = measureMemory(&parseFeed, feed.bytes);
    const MemoryFigures domMemory = measureMemory(&parseLatestArticleWithDom, feed.bytes);
    // JSON Feeds of 16 MiB, the body cap, read in one pass and, as the
    // baseline, into a whole document tree; and a depth bomb at the cap,
    // which the depth bound stops at its 1,001st level.
    const qsizetype jsonCap = 16 * 1024 * 1024;
    const SyntheticFeed jsonArticles = makeSyntheticJsonFeed(jsonCap);
    const SyntheticFeed jsonSmallValues = makeSmallValuesJsonFeed(jsonCap);
    const MemoryFigures jsonMemory = measureMemory(&parseFeed, jsonArticles.bytes);
    const MemoryFigures jsonDocumentMemory = measureMemory(&parseJsonFeedWithDocument, jsonArticles.bytes);
    const MemoryFigures smallValuesMemory = measureMemory(&parseFeed, jsonSmallValues.bytes);
    const MemoryFigures smallValuesDocumentMemory
        = measureMemory(&parseJsonFeedWithDocument, jsonSmallValues.bytes);
    const MemoryFigures bombMemory = measureMemory(&parseFeed, depthBomb.bytes);
    if (!streamMemory.measured || !domMemory.measured) {
        std::fprintf(stderr, "bench_feedparse: a measuring child failed\n");
        return 1;
    }
    const auto [streamTime, domTime] = measureTimes(&parseFeed, &parseLatestArticleWithDom, feed.bytes, runs);

    std::printf("Feed: %s of RSS 2.0, %d items (Chinese titles, CDATA, entities); "
                "median of %d alternating runs\n\n",
        qPrintable(mib(feed.bytes.size() / 1024)), feed.items, runs);
    printRow("", QStringLiteral("stream reader"), QStringLiteral("DOM (baseline)"),
        QStringLiteral("stream vs DOM"));
    printRow("median CPU time per parse", ms(streamTime.medianCpuMs), ms(domTime.medianCpuMs),
        faster(streamTime.medianCpuMs, domTime.medianCpuMs));
    printRow("median wall time per parse", ms(streamTime.medianWallMs), ms(domTime.medianWallMs),
        faster(streamTime.medianWallMs, domTime.medianWallMs));
    const double memoryShare
        = domMemory.peakKiB > 0 ? double(streamMemory.peakKiB) / double(domMemory.peakKiB) : 1;
    printRow("peak memory above baseline", mib(streamMemory.peakKiB), mib(domMemory.peakKiB),
        QString::number(memoryShare * 100, 'f', 1) + QStringLiteral(" % of DOM"));
    const auto found = [&](const MemoryFigures &side) {
        if (!side.found)
            return QStringLiteral("failed");
        return side.title == feed.firstTitle && side.link == feed.firstLink ? QStringLiteral("correct")
                                                                            : QStringLiteral("WRONG");
    };
    printRow("first article", found(streamMemory), found(domMemory), QString());

    // The other formats and code pages, beside the RSS 2.0 parse of the same
    // articles.
    const SyntheticFeed atomFeed = makeSyntheticAtomFeed(qsizetype(megabytes) * 1024 * 1024);
    const SyntheticFeed gbFeed = inGb18030(feed);
    std::printf("\n");
    printRow(
        "", QStringLiteral("this feed"), QStringLiteral("RSS 2.0 UTF-8"), QStringLiteral("cost vs RSS 2.0"));
    const auto otherRow = [&](const char *label, ParseFunction parse, const SyntheticFeed &other) {
        const double cpu = medianCpuMs(parse, other.bytes, runs);
        const FeedParseResult result = parse(other.bytes);
        const auto *article = std::get_if<LatestArticle>(&result);
        const bool correct
            = article && article->title == other.firstTitle && article->link == other.firstLink;
        printRow(label, ms(cpu), ms(streamTime.medianCpuMs),
            QString::number(cpu / std::max(streamTime.medianCpuMs, 1e-9), 'f', 2) + QStringLiteral("x")
                + (correct ? QString() : QStringLiteral("  (first article WRONG)")));
    };
    otherRow("Atom 1.0, median CPU time", &parseFeed, atomFeed);
    otherRow("RSS 2.0 in GB18030, CPU time", &parseGb18030Feed, gbFeed);
    otherRow("JSON Feed 1.1, median CPU time", &parseFeed, jsonFeed);
    std::printf("  (sizes: RSS %s, Atom %s, GB18030 %s, JSON Feed %s)\n",
        qPrintable(mib(feed.bytes.size() / 1024)), qPrintable(mib(atomFeed.bytes.size() / 1024)),
        qPrintable(mib(gbFeed.bytes.size() / 1024)), qPrintable(mib(jsonFeed.bytes.size() / 1024)));

    // Peak memory beside the RSS 2.0 parse's.
    std::printf("\n");
    printRow("", QStringLiteral("this feed"), QStringLiteral("RSS 2.0 UTF-8"), QStringLiteral("outcome"));
    const auto memoryRow = [&](const char *label, const MemoryFigures &figures, const SyntheticFeed &other) {
        const QString outcome = !figures.measured ? QStringLiteral("not measured")
            : !figures.found                      ? QStringLiteral("FeedParseFailed")
            : figures.title == other.firstTitle && figures.link == other.firstLink
            ? QStringLiteral("first article")
            : QStringLiteral("first article WRONG");
        printRow(label, mib(figures.peakKiB), mib(streamMemory.peakKiB), outcome);
    };
    memoryRow("JSON Feed 1.1, peak memory", jsonMemory, jsonArticles);
    memoryRow("depth bomb, peak memory", bombMemory, depthBomb);
    std::printf("  (depth bomb: %s, %s levels, %s with gzip)\n",
        qPrintable(mib(depthBomb.bytes.size() / 1024)),
        qPrintable(QString::number(depthBomb.bytes.count("<a>"))),
        qPrintable(QString::number(compressedBody(depthBomb.bytes, ZlibForm::Gzip, 9).size() / 1024)
            + QStringLiteral(" KiB")));

    // JSON Feeds at the body cap: the one-pass reader beside a document
    // tree, each as a multiple of the body's size.
    std::printf("\n");
    printRow("JSON Feed of 16 MiB, peak", QStringLiteral("one pass"), QStringLiteral("QJsonDocument (base)"),
        QStringLiteral("one pass, outcome"));
    const auto timesBody = [](const MemoryFigures &figures, const SyntheticFeed &body) {
        return mib(figures.peakKiB)
            + QStringLiteral(" (%1x)").arg(
                double(figures.peakKiB) * 1024 / double(body.bytes.size()), 0, 'f', 2);
    };
    const auto jsonRow = [&](const char *label, const MemoryFigures &onePass, const MemoryFigures &document,
                             const SyntheticFeed &body) {
        const bool correct
            = onePass.found && onePass.title == body.firstTitle && onePass.link == body.firstLink;
        printRow(label, timesBody(onePass, body), timesBody(document, body),
            correct ? QStringLiteral("first article") : QStringLiteral("first article WRONG"));
    };
    jsonRow("articles", jsonMemory, jsonDocumentMemory, jsonArticles);
    jsonRow("small values", smallValuesMemory, smallValuesDocumentMemory, jsonSmallValues);
    const double worstJson = std::max(double(jsonMemory.peakKiB) * 1024 / double(jsonArticles.bytes.size()),
        double(smallValuesMemory.peakKiB) * 1024 / double(jsonSmallValues.bytes.size()));

    // Feed downloads take compressed answers; the body of a 100 KB feed in
    // each coding.
    const QByteArray small = makeSyntheticFeed(100 * 1024).bytes;
    std::printf("\n");
    printRow("100 KB feed, body on the wire", QStringLiteral("bytes"), QStringLiteral("identity (baseline)"),
        QStringLiteral("share"));
    const auto wireRow = [&](const char *label, qsizetype bytes) {
        printRow(label, QString::number(bytes), QString::number(small.size()),
            QString::number(100.0 * double(bytes) / double(small.size()), 'f', 1) + QStringLiteral(" %"));
    };
    wireRow("identity", small.size());
    wireRow("gzip (level 6)", compressedBody(small, ZlibForm::Gzip, 6).size());
    wireRow("br (quality 5)", brotliSize(small));

    const double speedup = domTime.medianCpuMs / std::max(streamTime.medianCpuMs, 1e-9);
    std::printf(
        "\nGoals: at least 4x faster than the DOM on RSS 2.0 (CPU time): %s; at most 1/5 of the DOM's "
        "peak memory: %s\n",
        speedup >= 4 ? "met" : "NOT met", memoryShare <= 0.2 ? "met" : "NOT met");
    std::printf("Goal: a 16 MiB JSON Feed in at most 2x its size at the peak: %s\n",
        worstJson <= 2 ? "met" : "NOT met");
    if (!streamMemory.peakWasReset || !domMemory.peakWasReset)
        std::printf("Note: /proc/self/clear_refs was not writable; peaks include earlier work.\n");
    return 0;
}
