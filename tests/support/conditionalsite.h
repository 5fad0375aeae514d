#pragma once

// A web site answering conditional requests for one page by the rules of a
// given server, to put behind a LoopbackServer:
//
//     ConditionalSite site({ .compressionSuffix = "-gzip", .bothValidatorsRequired = true });
//     site.publish(feedWith("One", "http://blog.example/1"), "Sun, 01 Mar 2026 10:00:00 GMT");
//     server.setHandler(site.handler());
//
// Its own ETag is made of the page's bytes. The rules are those of the
// servers feeds come from:
// - compressionSuffix: what Apache's mod_deflate ("-gzip") or mod_brotli
//   ("-br") appends inside the quotes of the tag it sends; the site compares
//   with its own unsuffixed tag, so the tag it sent never matches again;
// - bothValidatorsRequired: WordPress's rule, both conditions must match when
//   both come; otherwise If-None-Match decides when it comes (RFC 9110), and
//   If-Modified-Since only without it.
// A date matches when it is the Last-Modified the site sends, as a client
// that sends it back as received does. publish() may be called while the
// server runs.

#include "tests/support/loopbackserver.h"

#include <QByteArray>

#include <memory>

struct ConditionalSiteRules {
    QByteArray compressionSuffix;
    bool bothValidatorsRequired = false;
};

class ConditionalSite {
public:
    explicit ConditionalSite(ConditionalSiteRules rules);
    ~ConditionalSite();
    ConditionalSite(const ConditionalSite &) = delete;
    ConditionalSite &operator=(const ConditionalSite &) = delete;

    // The page from now on, and its Last-Modified (empty: none is sent).
    void publish(const QByteArray &body, const QByteArray &lastModified);

    Reply answer(const RecordedRequest &request) const;
    // answer() as a server's handler; the site must outlive the server's use.
    LoopbackServer::Handler handler() const;

private:
    struct State;
    ConditionalSiteRules m_rules;
    std::unique_ptr<State> m_state;
};
