// What the blogs' servers see of corvane: requests and bytes on the wire for
// 100 revisits of 10 feeds that do not change, through the real feed reader
// and HTTP client against a local server that answers as a careful blog host
// does (ETag, Last-Modified, 304 to a matching condition).
//
// Baseline: the same reader without its memory, which downloads every feed
// whole at every visit. Three servers are visited with the memory:
// - validators only: every visit is a conditional request answered by 304;
// - fresh for 30 minutes (max-age=1800), visits 5 minutes apart;
// - every server busy after the first visit (429, Retry-After: 3600), visits
//   5 minutes apart, so the hold lasts through the run;
// - WordPress behind Apache's mod_deflate, which appends "-gzip" to the tag
//   it sends, and wants both validators to match when both come: once as
//   the reader asks now (the date alone), and once as it asked before (the
//   suffixed tag beside the date), emulated at the server by answering each
//   request as if the tag had come too.
// Bytes are those of the requests and of the answers, heads included.
//
// Usage: bench_feed_revisits

#include "main/engine/feedmemory.h"
#include "main/engine/feedreader.h"
#include "net/httpclient.h"

#include "tests/support/conditionalsite.h"
#include "tests/support/loopbackserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr int feedCount = 10;
constexpr int revisits = 100;

// A feed of about 30 KB, about what a blog's last ten posts weigh.
QByteArray feedBody(int feed)
{
    QByteArray body
        = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>b</title>";
    for (int item = 0; item < 10; ++item) {
        body += "<item><title>Post " + QByteArray::number(item) + "</title><link>http://blog"
            + QByteArray::number(feed) + ".example/" + QByteArray::number(item) + "</link><description>"
            + QByteArray(3000, 'x') + "</description></item>";
    }
    return body + "</channel></rss>";
}

enum class Host { Validators, Fresh, Busy, CompressedWordPress, CompressedWordPressAsBefore };

struct Traffic {
    int requests = 0;
    qint64 bytes = 0;
    int articles = 0; // visits that read as the feed's article
};

// Visits every feed once a round, rounds five minutes apart, and counts what
// passed after the first round: the first download of each feed is the same
// for every reader. `restarts`: the program starts again for every round,
// reading the memory from the file the last one saved.
Traffic visitRounds(LoopbackServer &server, std::atomic<qint64> &answered, bool withMemory, bool restarts)
{
    QTemporaryDir home;
    QDateTime now = QDateTime::currentDateTimeUtc();
    HttpClient client;
    std::optional<FeedMemory> memory;
    std::optional<FeedReader> reader;
    Traffic traffic;
    for (int round = 0; round <= revisits; ++round) {
        if (!memory || restarts) {
            reader.reset();
            memory.emplace(home.filePath("feeds.json"), [&now] { return now; });
            if (withMemory)
                reader.emplace(client, *memory);
            else
                reader.emplace(client);
        }
        for (int feed = 0; feed < feedCount; ++feed) {
            const FeedReadResult result
                = reader->ReadLatestArticle(server.url("/feed/" + QString::number(feed)), "utf-8");
            traffic.articles += std::holds_alternative<LatestArticle>(result) ? 1 : 0;
        }
        memory->save();
        now = now.addSecs(5 * 60);
        if (round == 0) {
            server.clearRequests();
            answered = 0;
        }
    }
    for (const RecordedRequest &request : server.requests())
        traffic.bytes += request.raw.size();
    traffic.requests = server.requests().size();
    traffic.bytes += answered;
    return traffic;
}

// One site per feed, each with its page; the sites answer by WordPress's
// rules behind mod_deflate.
Traffic visitCompressedWordPress(LoopbackServer &server, bool asBefore)
{
    std::vector<std::unique_ptr<ConditionalSite>> sites;
    for (int feed = 0; feed < feedCount; ++feed) {
        sites.push_back(std::make_unique<ConditionalSite>(ConditionalSiteRules { "-gzip", true }));
        sites.back()->publish(feedBody(feed), "Sun, 01 Mar 2026 10:00:00 GMT");
    }
    // What the reader sent before: the tag it was given beside the date. The
    // request line it would have added is counted with the answer.
    auto answered = std::make_shared<std::atomic<qint64>>(0);
    server.setHandler([&sites, answered, asBefore](const RecordedRequest &request) {
        const ConditionalSite &site = *sites.at(size_t(request.path().mid(6).toInt()));
        RecordedRequest asked = request;
        if (asBefore && request.hasHeader("If-Modified-Since") && !request.hasHeader("If-None-Match")) {
            const QByteArray tag = site.answer(RecordedRequest {}).bytes;
            const qsizetype at = tag.indexOf("ETag: ") + 6;
            const QByteArray sentTag = tag.mid(at, tag.indexOf("\r\n", at) - at);
            asked.headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", sentTag));
            *answered += QByteArray("If-None-Match: " + sentTag + "\r\n").size();
        }
        Reply reply = site.answer(asked);
        *answered += reply.bytes.size();
        return reply;
    });
    const Traffic traffic = visitRounds(server, *answered, true, true);
    server.setHandler([](const RecordedRequest &) { return Reply::response(404, {}); });
    return traffic;
}

Traffic visitAll(Host host, bool withMemory)
{
    LoopbackServer server;
    if (host == Host::CompressedWordPress || host == Host::CompressedWordPressAsBefore)
        return visitCompressedWordPress(server, host == Host::CompressedWordPressAsBefore);
    auto answered = std::make_shared<std::atomic<qint64>>(0);
    auto firstVisits = std::make_shared<QSet<QByteArray>>();
    auto mutex = std::make_shared<std::mutex>();
    server.setHandler([host, answered, firstVisits, mutex](const RecordedRequest &request) {
        const int feed = request.path().mid(6).toInt(); // "/feed/<n>"
        const QByteArray etag = "\"feed-" + QByteArray::number(feed) + "-v1\"";
        Reply reply;
        bool first = false;
        {
            std::lock_guard lock(*mutex);
            first = !firstVisits->contains(request.path());
            firstVisits->insert(request.path());
        }
        if (host == Host::Busy && !first) {
            reply = Reply::response(429, "busy", { { "Retry-After", "3600" } }, Reply::Connection::KeepAlive);
        } else if (request.header("If-None-Match") == etag) {
            reply = Reply::response(304, {}, { { "ETag", etag } }, Reply::Connection::KeepAlive);
        } else {
            HeaderList headers { { "Content-Type", "application/rss+xml" }, { "ETag", etag },
                { "Last-Modified", "Sun, 01 Mar 2026 10:00:00 GMT" } };
            if (host == Host::Fresh)
                headers.append(std::pair<QByteArray, QByteArray>("Cache-Control", "max-age=1800"));
            reply = Reply::response(200, feedBody(feed), headers, Reply::Connection::KeepAlive);
        }
        *answered += reply.bytes.size();
        return reply;
    });
    return visitRounds(server, *answered, withMemory, false);
}

void printLine(const char *name, const Traffic &traffic, const Traffic &baseline)
{
    std::printf("%-44s %9d %13lld %9.2f %%   %5d/%d\n", name, traffic.requests,
        static_cast<long long>(traffic.bytes), 100.0 * double(traffic.bytes) / double(baseline.bytes),
        traffic.articles - feedCount, feedCount * revisits);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Traffic plain = visitAll(Host::Validators, false);
    const Traffic conditional = visitAll(Host::Validators, true);
    const Traffic fresh = visitAll(Host::Fresh, true);
    const Traffic busy = visitAll(Host::Busy, true);
    const Traffic wordPressBefore = visitAll(Host::CompressedWordPressAsBefore, true);
    const Traffic wordPress = visitAll(Host::CompressedWordPress, true);

    std::printf(
        "%d revisits of %d unchanged feeds (after a first download of each)\n\n", revisits, feedCount);
    std::printf("%-44s %9s %13s %11s   %s\n", "", "requests", "bytes", "of plain", "read as article");
    printLine("without memory (baseline: every visit whole)", plain, plain);
    printLine("with memory, ETag/Last-Modified: 304s", conditional, plain);
    printLine("with memory, max-age=1800, 5 min apart", fresh, plain);
    printLine("with memory, 429 Retry-After: 3600", busy, plain);
    printLine("WordPress+mod_deflate, tag and date (before)", wordPressBefore, plain);
    printLine("WordPress+mod_deflate, the date alone (now)", wordPress, plain);
    return 0;
}
