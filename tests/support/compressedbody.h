// Bodies compressed the way a feed server sends them, for the tests and
// benchmarks that feed the client gzip or deflate answers.
#pragma once

#include <QByteArray>

// The three framings of a deflate stream a server may send: gzip, the zlib
// wrapper of "deflate" as written, and the bare stream some servers send
// for "deflate" instead.
enum class ZlibForm { Gzip, Zlib, Raw };

// The whole of `data` deflated in one go at `level`; the process stops on a
// zlib failure, since a test cannot go on without its body.
QByteArray compressedBody(const QByteArray &data, ZlibForm form = ZlibForm::Gzip, int level = 9);
