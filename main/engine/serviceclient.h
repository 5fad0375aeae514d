#pragma once

// The two requests to the service script and the outcomes their callers act
// on. Both block until the exchange is over and share the program's one
// HttpClient (and so its cookies); they must not run at the same time.

#include "httpclient.h"

#include <QString>

#include <optional>
#include <variant>

struct AccountAccepted {
    QString message;
};

struct ServiceRefused {
    QString message;
};

// No connection, a broken transfer, or a final status outside 200..299.
struct ServiceUnreachable { };

// The answer could not be read; message is the reader's account of why.
struct ServiceReplyUnreadable {
    QString message;
};

// One blog as the service hands it out. A field is nullopt when its element is
// missing or holds no text; what that means is the caller's decision.
struct BlogEntry {
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<QString> domain;
    std::optional<QString> language;
    std::optional<QString> encode;
    std::optional<QString> rss_url;
};

using AccountCheckOutcome
    = std::variant<AccountAccepted, ServiceRefused, ServiceUnreachable, ServiceReplyUnreadable>;
using NextBlogOutcome = std::variant<BlogEntry, ServiceRefused, ServiceUnreachable, ServiceReplyUnreadable>;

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
