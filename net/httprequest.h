#pragma once

// The bytes of one request, composed in a single place so that their order and
// spelling can be checked as they stand. The service has always received these
// headers in this order and spelling; a general-purpose HTTP library would sort
// or add headers, so the request is written out by hand.

#include "net/httpaddress.h"
#include "net/httpclient.h"

#include <QByteArray>

#include <string>

enum class HttpMethod { Post, Get };

// "Host" value: the host, with ":port" only when the port is not the
// scheme's default (80 for http, 443 for https).
QByteArray hostHeaderValue(const HttpAddress &address);

// A form post goes out as HTTP/1.0 with a Content-Length, a feed download as
// HTTP/1.1 without one and without a body. The Cookie header is left out when
// cookieHeader is empty. A download's conditions go out as If-None-Match and
// If-Modified-Since, each only when given and only when it cannot break the
// request (no CR, LF or NUL); a post has none. The bytes are the same over
// http and https.
std::string composeHttpRequest(HttpMethod method, const HttpAddress &address, const QByteArray &cookieHeader,
    const QByteArray &body, const HttpConditions &conditions = {});

// The conditions that composeHttpRequest puts on the wire: a value that could
// end its header line early is left out, and of the rest those that
// revisitConditions would send.
HttpConditions sendableConditions(const HttpConditions &conditions);
