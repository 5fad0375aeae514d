#include "main/engine/worker.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"
#include "common/base/programerror.h"
#include "common/base/textrules.h"
#include "main/engine/retrydelay.h"
#include "main/engine/statustexts.h"
#include "net/httpclient.h"
#include "statefiles/statefiles.h"

namespace {

// A failure the loop has no status line of its own for (a bad cursor or
// interval text): the worker reports its message and ends, like a state file
// that cannot be read or written.
class UnexpectedEnd : public ProgramError {
public:
    using ProgramError::ProgramError;
};

qint32 toWholeNumber(const QString &text)
{
    const std::optional<qint32> value = parseWholeNumber(text);
    if (!value)
        throw UnexpectedEnd(notAWholeNumberMessage(text));
    return *value;
}

// Without a word from the desktop on the network, the time a network
// usually takes to come back after a wake.
constexpr std::chrono::seconds networkSettlingAfterWake(30);

bool isBlocked(const QString &id)
{
    try {
        return StateFileExists(blockMarkerPath(id));
    } catch (const StateFileError &) {
        return false; // an id no marker can be written for is never blocked
    }
}

} // namespace

// The blog's fields once each has proved readable.
struct Worker::Blog {
    QString name;
    QString id;
    QString language;
    QString rssUrl;
    QString encode;
};

Worker::Worker(WorkerHost &host, HttpClient &http, NoteLauncher &notes, FeedMemory &feedMemory,
    std::atomic<bool> &working, const std::atomic<bool> &exi_thread, WorkerClock &clock)
    : m_host(host), m_http(http), m_service(http), m_feedMemory(feedMemory), m_feeds(http, feedMemory),
      m_notes(notes), m_working(working), m_stopRequest(exi_thread), m_clock(clock)
{
}

// This is the thread's outermost frame: nothing may leave it, since an
// exception there ends the whole program, and `working` must come down
// however the loop ended, or Start would be refused until a restart.
void Worker::run()
{
    try {
        m_host.AddStatus(StatusText::enterWorker);
        m_working = true;
        reportState(WorkerWorking {});
        while (!m_stopRequest && !m_shutdown.stop_requested()) {
            if (runCycle() == Next::EndLoop)
                break;
        }
    } catch (const std::exception &error) {
        endedByFailure(messageOf(error));
    } catch (...) {
        endedByFailure({});
    }
    m_working = false;
    reportEnd();
}

void Worker::endedByFailure(const QString &message) noexcept
{
    try {
        qCWarning(workerLog).noquote()
            << logLine(QStringLiteral("the cycle ended: %1")
                           .arg(message.isEmpty() ? QStringLiteral("an unknown exception") : message));
        if (!message.isEmpty())
            m_host.AddStatus(message);
    } catch (...) {
        // Out of memory, most likely; the end below still lowers the flag.
    }
    try {
        // The cycle that failed did not reach its own save.
        m_feedMemory.save();
    } catch (...) {
        // What the feeds said is lost; the next visits ask them in full.
    }
}

void Worker::reportEnd() noexcept
{
    try {
        m_host.AddStatus(StatusText::exitWorker);
        reportState(WorkerStopped { m_refusal });
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

void Worker::reportState(const WorkerState &state)
{
    m_host.workerStateChanged(state);
}

void Worker::shutdown()
{
    // The stop comes first, so that a request cut off below is not followed
    // by another one.
    m_shutdown.request_stop();
    m_http.abort();
}

Worker::Next Worker::runCycle()
{
    const qint32 cursor = toWholeNumber(ReadStateText(cursorFilePath));
    const QString account = ReadStateText(accountFilePath);

    const NextBlogOutcome outcome = m_service.GetNextBlog(cursor, account);
    if (std::holds_alternative<ServiceUnreachable>(outcome)
        || std::holds_alternative<ServiceReplyUnreadable>(outcome)) {
        m_host.AddStatus(std::holds_alternative<ServiceUnreachable>(outcome) ? StatusText::serviceUnreachable
                                                                             : StatusText::serviceUnreadable);
        return retryLater();
    }
    m_failedTries = 0;
    m_earlyRetryAllowed = true;
    const std::optional<Blog> blog = receivedBlog(outcome);
    if (!blog)
        return Next::EndLoop;

    if (!isFilteredOut(*blog))
        announceNewestArticle(*blog);
    // Once a cycle at most, and before the pause, so that a program ended
    // during the pause has kept what the feed's server said.
    m_feedMemory.save();
    return tail(*blog);
}

std::optional<Worker::Blog> Worker::receivedBlog(const NextBlogOutcome &outcome)
{
    return std::visit(
        overloaded {
            // Taken care of by the caller, which tries again.
            [](const ServiceUnreachable &) -> std::optional<Blog> { return std::nullopt; },
            [](const ServiceReplyUnreadable &) -> std::optional<Blog> { return std::nullopt; },
            // The service itself speaks: asking again would only hear it
            // again, so the worker ends and the user is told.
            [this](const ServiceRefused &refusal) -> std::optional<Blog> {
                m_host.AddStatus(refusal.message);
                m_refusal = refusal.message;
                return std::nullopt;
            },
            // The name is shown as soon as it is known, so a
            // later unreadable field is reported after it.
            [this](const BlogEntry &entry) -> std::optional<Blog> {
                if (!entry.name) {
                    m_host.AddStatus(StatusText::serviceUnreadable);
                    return std::nullopt;
                }
                m_host.AddStatus(StatusText::blogPrefix + *entry.name);
                if (!entry.id || !entry.domain || !entry.language || !entry.encode || !entry.rss_url) {
                    qCWarning(workerLog).noquote() << logLine(
                        QStringLiteral("the next blog, %1, comes without all of id, domain, language, "
                                       "encode and rss_url")
                            .arg(*entry.name));
                    m_host.AddStatus(StatusText::serviceUnreadable);
                    return std::nullopt;
                }
                qCDebug(workerLog).noquote()
                    << logLine(QStringLiteral("next blog %1 (%2): feed %3, encode %4")
                                   .arg(*entry.id, *entry.name, *entry.rss_url, *entry.encode));
                return Blog { *entry.name, *entry.id, *entry.language, *entry.rss_url, *entry.encode };
            },
        },
        outcome);
}

// The service's client has logged why the request failed; the window says
// when it is asked again.
Worker::Next Worker::retryLater()
{
    const std::chrono::minutes delay = retryDelay(++m_failedTries);
    const QDateTime at = m_clock.timeOfDayIn(delay);
    m_host.AddStatus(StatusText::retryLine(at));
    reportState(WorkerWaitingToRetry { at });
    return afterWait(waitFor(delay, m_earlyRetryAllowed));
}

bool Worker::isFilteredOut(const Blog &blog)
{
    const WorkerSettings settings = m_host.settingsSnapshot();

    // Every word is tested, so a name holding three of them gives three lines.
    bool filtered = false;
    for (const QString &line : settings.filterLines) {
        const QString word = trimBlanks(line);
        if (!word.isEmpty() && blog.name.contains(word, Qt::CaseSensitive)) {
            qCDebug(workerLog).noquote() << logLine(QStringLiteral("passed over for the word %1").arg(word));
            m_host.AddStatus(StatusText::wordFiltered);
            filtered = true;
        }
    }
    if (filtered)
        return true;

    const int blogLanguage = blog.language == QStringLiteral("cn") ? 1 : 2;
    if (settings.languageIndex != 0 && settings.languageIndex != blogLanguage) {
        qCDebug(workerLog).noquote() << logLine(
            QStringLiteral("passed over for its language %1").arg(blog.language));
        m_host.AddStatus(StatusText::languageFiltered);
        return true;
    }

    if (isBlocked(blog.id)) {
        qCDebug(workerLog).noquote() << logLine(QStringLiteral("passed over: %1 is blocked").arg(blog.id));
        m_host.AddStatus(StatusText::blocked);
        return true;
    }
    return false;
}

void Worker::announceNewestArticle(const Blog &blog)
{
    m_host.AddStatus(StatusText::readingFeed);
    std::visit(overloaded {
                   [this](const FeedDownloadFailed &) { m_host.AddStatus(StatusText::feedDownloadFailed); },
                   [this](const FeedParseFailed &) { m_host.AddStatus(StatusText::feedParseFailed); },
                   [this, &blog](const LatestArticle &latest) { announce(blog, latest); },
               },
        m_feeds.ReadLatestArticle(blog.rssUrl, blog.encode));
}

void Worker::announce(const Blog &blog, const LatestArticle &latest)
{
    const QString linkFile = linkFilePath(blog.id);
    if (StateFileExists(linkFile) && trimBlanks(ReadStateText(linkFile)) == latest.link) {
        m_host.AddStatus(StatusText::alreadyAnnounced);
        return;
    }
    // Written before the note starts, so a note that fails to start is not
    // announced again either.
    WriteStateText(linkFile, latest.link);

    m_host.AddStatus(StatusText::startingNote);
    const QString currentAccount = ReadStateText(accountFilePath);
    m_notes.startNote({ blog.name, latest.title, latest.link, blog.id, currentAccount });
}

Worker::Next Worker::tail(const Blog &blog)
{
    // A closing program cut the cycle short; what it did not finish is not
    // recorded, as if the process had ended there.
    if (m_shutdown.stop_requested())
        return Next::EndLoop;
    WriteStateText(cursorFilePath, blog.id);
    m_host.AddStatus(StatusText::pausing);

    // Minutes × 60 000 in wrapping 32-bit arithmetic, taken as unsigned
    // milliseconds: 1 … 10000 minutes as the window allows, 0 for none.
    const qint32 minutes = toWholeNumber(m_host.settingsSnapshot().requestIntervalText);
    const quint32 pauseMs = static_cast<quint32>(minutes) * 60u * 1000u;
    if (pauseMs == 0)
        return Next::Cycle;
    const std::chrono::milliseconds duration(pauseMs);
    reportState(WorkerPausing { m_clock.timeOfDayIn(duration) });
    return afterWait(waitFor(duration, false));
}

// Neither a Stop nor the program's shutdown may wait out a pause of up to
// several days: a Stop ends it (the loop then ends at its top, as after any
// pause), and so does the shutdown's stop request. A wake ends it too, since
// the time asleep counted for nothing, and a retry wait also ends when the
// network comes up, since that is what it waits for.
Worker::WaitEnd Worker::waitFor(std::chrono::milliseconds duration, bool networkUpEnds)
{
    std::unique_lock lock(m_waitMutex);
    const quint64 wakes = m_wakes;
    const quint64 networkComings = m_networkComings;
    WaitEnd end = WaitEnd::TimeUp;
    const auto ended = [&] {
        if (m_shutdown.stop_requested())
            end = WaitEnd::Shutdown;
        else if (m_stopRequest)
            end = WaitEnd::Stop;
        else if (m_wakes != wakes)
            end = WaitEnd::Woke;
        else if (networkUpEnds && m_networkComings != networkComings)
            end = WaitEnd::NetworkUp;
        else
            return false;
        return true;
    };
    if (!m_clock.waitUntil(lock, m_waitEnded, m_shutdown.get_token(), m_clock.now() + duration, ended))
        return WaitEnd::TimeUp;
    return end;
}

Worker::Next Worker::afterWait(WaitEnd end)
{
    switch (end) {
    case WaitEnd::Shutdown:
        return Next::EndLoop;
    case WaitEnd::Stop:
        // The loop ends at its top, as after any pause.
        return Next::Cycle;
    case WaitEnd::Woke:
        m_host.AddStatus(StatusText::machineWoke);
        return waitForNetworkAfterWake();
    case WaitEnd::NetworkUp:
        // One early try between two of the clock's: a connection that comes
        // and goes every few seconds must not turn the waits into a stream
        // of requests.
        m_earlyRetryAllowed = false;
        m_host.AddStatus(StatusText::networkCameUp);
        break;
    case WaitEnd::TimeUp:
        m_earlyRetryAllowed = true;
        break;
    }
    reportState(WorkerWorking {});
    return Next::Cycle;
}

// Right after a wake the network is usually still down: asking at once would
// only fail and start the retry waits. Where the desktop reports the network,
// the worker waits for it, yet no longer than the longest retry wait, in case
// the report is wrong; where nothing reports it, a short while.
Worker::Next Worker::waitForNetworkAfterWake()
{
    for (;;) {
        NetworkState network;
        {
            std::lock_guard lock(m_waitMutex);
            network = m_network;
        }
        if (network == NetworkState::Online)
            break;
        const std::chrono::milliseconds bound = network == NetworkState::Unknown
            ? std::chrono::milliseconds(networkSettlingAfterWake)
            : std::chrono::milliseconds(longestRetryDelay);
        const WaitEnd end = waitFor(bound, true);
        if (end == WaitEnd::Shutdown)
            return Next::EndLoop;
        if (end != WaitEnd::Woke)
            break;
    }
    reportState(WorkerWorking {});
    return Next::Cycle;
}

void Worker::networkStateChanged(NetworkState state)
{
    {
        std::lock_guard lock(m_waitMutex);
        if (state == NetworkState::Online && m_network != NetworkState::Online)
            ++m_networkComings;
        m_network = state;
    }
    m_waitEnded.notify_all();
}

void Worker::machineWoke()
{
    {
        std::lock_guard lock(m_waitMutex);
        ++m_wakes;
    }
    m_waitEnded.notify_all();
}

void Worker::wakeForStop()
{
    // The flag is raised before this, so taking the lock here means the
    // worker is either before its test of the flag or already waiting: the
    // wake-up cannot fall between the two and be lost.
    {
        std::lock_guard lock(m_waitMutex);
    }
    m_waitEnded.notify_all();
}
