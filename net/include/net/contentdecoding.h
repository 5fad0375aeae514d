#pragma once

// Undoes the content codings of an answer (Content-Encoding: gzip, deflate,
// br), with the client's body limit applied to the decoded size, so that a
// few kilobytes of compressed zeros cannot become gigabytes in memory.

#include <QByteArray>
#include <QString>

#include <variant>

struct ContentDecodingFailed {
    QString reason;
};

using ContentDecodingResult = std::variant<QByteArray, ContentDecodingFailed>;

// contentEncoding is the header's value as it came (empty when absent); the
// codings it lists are undone last first. identity (or nothing) gives the
// body back as it is; gzip and x-gzip (several members in a row too),
// deflate in its zlib form or raw, and br are decoded. More than five
// codings, an unknown coding, a stream that is broken or cut short, or more
// than maxDecodedBytes of output is a failure.
ContentDecodingResult decodeContent(
    const QByteArray &contentEncoding, QByteArray body, qint64 maxDecodedBytes);
