#pragma once

// The two requests to the service script and the outcomes their callers act
// on. Both block until the exchange is over and share the program's one
// HttpClient (and so its cookies); they must not run at the same time. A
// request that fails, or whose answer cannot be read, is one warning line in
// "corvane.service" with the reason.

#include "main/engine/serviceanswer.h"
#include "net/httpclient.h"

#include <QString>

class ServiceClient {
public:
    explicit ServiceClient(HttpClient &http);

    // account: the whole account file as read, untrimmed.
    AccountCheckOutcome CheckAccount(const QString &account);

    // position: the cursor, sent in decimal.
    NextBlogOutcome GetNextBlog(qint32 position, const QString &account);

private:
    HttpClient &m_http;
};
