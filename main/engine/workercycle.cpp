#include "workercycle.h"

#include "feedreader.h"
#include "serviceclient.h"
#include "shutdownlatch.h"
#include "statefiles.h"
#include "statustexts.h"
#include "textrules.h"

#include <stdexcept>

namespace {

// A failure the loop has no status line of its own for (a bad cursor or
// interval text, a state file that cannot be read or written): the worker
// reports its message and ends.
class UnexpectedEnd : public std::runtime_error {
public:
    explicit UnexpectedEnd(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

qint32 toWholeNumber(const QString &text)
{
    const std::optional<qint32> value = parseWholeNumber(text);
    if (!value)
        throw UnexpectedEnd(notAWholeNumberMessage(text));
    return *value;
}

// The blog's fields once each has proved readable.
struct Blog {
    QString name;
    QString id;
    QString language;
    QString rssUrl;
};

enum class Next { Cycle, EndLoop };

class WorkerLoop {
public:
    explicit WorkerLoop(const WorkerParts &parts) : p(parts) {}

    void run()
    {
        p.host.AddStatus(StatusText::enterWorker);
        p.working = true;
        try {
            while (!p.exi_thread && !p.shutdown.isReleased()) {
                if (runCycle() == Next::EndLoop)
                    break;
            }
        } catch (const StateFileError &error) {
            p.host.AddStatus(error.message());
        } catch (const UnexpectedEnd &error) {
            p.host.AddStatus(error.message());
        } catch (const std::exception &error) {
            p.host.AddStatus(QString::fromUtf8(error.what()));
        }
        p.working = false;
        p.host.AddStatus(StatusText::exitWorker);
    }

private:
    Next runCycle()
    {
        const qint32 cursor = toWholeNumber(ReadStateText(cursorFilePath));
        const QString account = ReadStateText(accountFilePath);

        const std::optional<Blog> blog = std::visit(
            [this](auto &&outcome) { return receivedBlog(outcome); },
            p.service.GetNextBlog(cursor, account));
        if (!blog)
            return Next::EndLoop;

        if (!isFilteredOut(*blog))
            announceNewestArticle(*blog);
        return tail(*blog);
    }

    std::optional<Blog> receivedBlog(const ServiceUnreachable &)
    {
        p.host.AddStatus(StatusText::serviceUnreachable);
        return std::nullopt;
    }

    std::optional<Blog> receivedBlog(const ServiceRefused &refusal)
    {
        p.host.AddStatus(refusal.message);
        return std::nullopt;
    }

    std::optional<Blog> receivedBlog(const ServiceReplyUnreadable &)
    {
        p.host.AddStatus(StatusText::serviceUnreadable);
        return std::nullopt;
    }

    // The name is shown as soon as it is known, so a later unreadable field
    // is reported after it.
    std::optional<Blog> receivedBlog(const BlogEntry &entry)
    {
        if (!entry.name) {
            p.host.AddStatus(StatusText::serviceUnreadable);
            return std::nullopt;
        }
        p.host.AddStatus(StatusText::blogPrefix + *entry.name);
        if (!entry.id || !entry.domain || !entry.language || !entry.encode || !entry.rss_url) {
            p.host.AddStatus(StatusText::serviceUnreadable);
            return std::nullopt;
        }
        return Blog{*entry.name, *entry.id, *entry.language, *entry.rss_url};
    }

    bool isFilteredOut(const Blog &blog)
    {
        const WorkerSettings settings = p.host.settingsSnapshot();

        // Every word is tested, so a name holding three of them gives three lines.
        bool filtered = false;
        for (const QString &line : settings.filterLines) {
            const QString word = trimBlanks(line);
            if (!word.isEmpty() && blog.name.contains(word, Qt::CaseSensitive)) {
                p.host.AddStatus(StatusText::wordFiltered);
                filtered = true;
            }
        }
        if (filtered)
            return true;

        const int blogLanguage = blog.language == QStringLiteral("cn") ? 1 : 2;
        if (settings.languageIndex != 0 && settings.languageIndex != blogLanguage) {
            p.host.AddStatus(StatusText::languageFiltered);
            return true;
        }

        if (isBlocked(blog.id)) {
            p.host.AddStatus(StatusText::blocked);
            return true;
        }
        return false;
    }

    static bool isBlocked(const QString &id)
    {
        try {
            return StateFileExists(blockMarkerPath(id));
        } catch (const StateFileError &) {
            return false; // an id no marker can be written for is never blocked
        }
    }

    void announceNewestArticle(const Blog &blog)
    {
        p.host.AddStatus(StatusText::readingFeed);
        const auto article = p.feeds.ReadLatestArticle(blog.rssUrl);
        if (std::holds_alternative<FeedDownloadFailed>(article)) {
            p.host.AddStatus(StatusText::feedDownloadFailed);
            return;
        }
        if (std::holds_alternative<FeedParseFailed>(article)) {
            p.host.AddStatus(StatusText::feedParseFailed);
            return;
        }
        const LatestArticle &latest = std::get<LatestArticle>(article);

        const QString linkFile = linkFilePath(blog.id);
        if (StateFileExists(linkFile) && trimBlanks(ReadStateText(linkFile)) == latest.link) {
            p.host.AddStatus(StatusText::alreadyAnnounced);
            return;
        }
        // Written before the note starts, so a note that fails to start is
        // not announced again either.
        WriteStateText(linkFile, latest.link);

        p.host.AddStatus(StatusText::startingNote);
        const QString currentAccount = ReadStateText(accountFilePath);
        p.notes.startNote({blog.name, latest.title, latest.link, blog.id, currentAccount});
    }

    Next tail(const Blog &blog)
    {
        // A closing program cut the cycle short; what it did not finish is
        // not recorded, as if the process had ended there.
        if (p.shutdown.isReleased())
            return Next::EndLoop;
        WriteStateText(cursorFilePath, blog.id);
        p.host.AddStatus(StatusText::pausing);

        // Minutes × 60 000 in wrapping 32-bit arithmetic, taken as unsigned
        // milliseconds: 1 … 10000 minutes as the window allows, 0 for none.
        const qint32 minutes = toWholeNumber(p.host.settingsSnapshot().requestIntervalText);
        const quint32 pauseMs = static_cast<quint32>(minutes) * 60u * 1000u;
        if (pauseMs > 0 && !p.shutdown.sleepFor(std::chrono::milliseconds(pauseMs)))
            return Next::EndLoop;
        return Next::Cycle;
    }

    const WorkerParts &p;
};

} // namespace

void runWorkerLoop(const WorkerParts &parts)
{
    WorkerLoop(parts).run();
}
