#pragma once

// An http or https address as the client reads and requests it. Feed
// addresses come from the service's answers and redirect targets from
// Location headers, both typed by people on servers we do not control, so
// both are read by one rule, the one browsers and curl follow: blanks and
// control characters at either end go, characters that may not stand in an
// address are percent-encoded, and everything else is kept byte for byte.
// QUrl is not used for the path and query, since it decodes %41 to "A" and
// changes the case of escapes, and some servers tell those apart.

#include "net/origin.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

struct HttpAddress {
    QByteArray scheme; // "http" or "https", lower case
    QByteArray authority; // as written: [userinfo@]host[:port]
    QByteArray path; // as written, percent-encoding untouched; may be empty
    std::optional<QByteArray> query; // after "?", when there is one
    Origin origin; // scheme://authority as QUrl reads it: host and port

    bool usesTls() const { return origin.usesTls(); }
    QByteArray host() const { return origin.host; }
    quint16 port() const { return origin.port; }
    bool hasDefaultPort() const { return origin.hasDefaultPort(); }
    // Path and query as they go on the request line; "/" for an empty path.
    QByteArray requestTarget() const;
    // The whole address without its fragment, for messages.
    QByteArray text() const;
    // For the cookie store, which matches by host and path only.
    QUrl url() const;
};

// Trims U+0000..U+0020 at both ends and percent-encodes, as UTF-8, every
// control character, blank, non-ASCII character, the characters " < > \ ^ `
// { | } and a "%" that does not start an escape. The host part keeps its
// non-ASCII characters for QUrl to turn into their ASCII form.
QByteArray cleanAddressText(const QString &text);

// nullopt when the text is no absolute http or https address with a host.
std::optional<HttpAddress> readHttpAddress(const QString &text);

// A Location value read by the same rule and resolved against the address
// it came from (RFC 3986 section 5.2).
std::optional<HttpAddress> resolveHttpAddress(const HttpAddress &base, const QString &reference);
