#pragma once

// Reading the service's answers: the text of an answer, already decoded, into
// the outcome its caller acts on. No network here, so that the reading can be
// tested and fuzzed on its own.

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

// The answer to the account check; never ServiceUnreachable.
AccountCheckOutcome readAccountAnswer(const QString &text);

// The answer to the next-blog request; never ServiceUnreachable.
NextBlogOutcome readNextBlogAnswer(const QString &text);
