// Compressing a body with zlib in memory.
#include "tests/support/compressedbody.h"

#include <QtGlobal>

#include <zlib.h>

QByteArray compressedBody(const QByteArray &data, ZlibForm form, int level)
{
    z_stream stream {};
    // zlib picks the framing from the window bits: 16 more for gzip,
    // negative for no wrapper at all.
    const int windowBits = form == ZlibForm::Gzip ? 31 : form == ZlibForm::Zlib ? 15 : -15;
    // 8 is zlib's own memory level, what deflateInit and most servers use.
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate");
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}
