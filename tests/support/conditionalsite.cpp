// A page that answers 304 or 200 by a given server's rules.

#include "tests/support/conditionalsite.h"

#include <QCryptographicHash>

#include <mutex>

// Kept behind a pointer with its own mutex so that publish() from the test's thread and answer()
// on the server's thread see one body and date together.
struct ConditionalSite::State {
    mutable std::mutex mutex;
    QByteArray body;
    QByteArray lastModified;
};

ConditionalSite::ConditionalSite(ConditionalSiteRules rules)
    : m_rules(std::move(rules)), m_state(std::make_unique<State>())
{
}

ConditionalSite::~ConditionalSite() = default;

void ConditionalSite::publish(const QByteArray &body, const QByteArray &lastModified)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->body = body;
    m_state->lastModified = lastModified;
}

Reply ConditionalSite::answer(const RecordedRequest &request) const
{
    // Copied under the lock so that hashing and building the reply work on one consistent pair
    // without holding it.
    QByteArray body;
    QByteArray lastModified;
    {
        const std::lock_guard lock(m_state->mutex);
        body = m_state->body;
        lastModified = m_state->lastModified;
    }
    // The tag is the MD5 hex of the body, so it changes whenever the published bytes change.
    const QByteArray ownTag = QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex();
    const QByteArray sentTag = '"' + ownTag + m_rules.compressionSuffix + '"';

    const bool askedTag = request.hasHeader("If-None-Match");
    const bool askedDate = request.hasHeader("If-Modified-Since");
    // Compared with the unsuffixed tag: with suffix "-gzip" and tag abc the site sends "abc-gzip",
    // and a client that sends that back gets 200.
    const bool tagMatches = request.header("If-None-Match") == '"' + ownTag + '"';
    // With no Last-Modified published, no date ever matches, even an empty If-Modified-Since.
    const bool dateMatches = !lastModified.isEmpty() && request.header("If-Modified-Since") == lastModified;
    bool unchanged = false;
    // Example: both headers come, the tag matches and the date is stale; under
    // bothValidatorsRequired this gives 200, otherwise 304.
    if (askedTag && askedDate)
        unchanged = m_rules.bothValidatorsRequired ? tagMatches && dateMatches : tagMatches;
    else
        unchanged = askedTag ? tagMatches : askedDate && dateMatches;

    // ETag and Last-Modified go on the 304 as well, so the client's validators stay current.
    HeaderList headers { { "ETag", sentTag } };
    if (!lastModified.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("Last-Modified", lastModified));
    if (unchanged)
        return Reply::response(304, {}, headers, Reply::Connection::KeepAlive);
    headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/rss+xml"));
    return Reply::response(200, body, headers, Reply::Connection::KeepAlive);
}

LoopbackServer::Handler ConditionalSite::handler() const
{
    // Captures this, so the site must stay alive for as long as the server calls the handler.
    return [this](const RecordedRequest &request) { return answer(request); };
}
