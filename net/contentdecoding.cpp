// Content codings of an answer: zlib for gzip and deflate, Debian's brotli
// library for br, each stopping at the decoded-size cap.

#include "net/contentdecoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <QList>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Output is produced in pieces of this size, so that the cap is checked long
// before a bomb has grown large.
constexpr size_t kPieceBytes = 64 * 1024;

// Codings undone for one answer. Each layer may grow the body up to the cap
// again, so "gzip, gzip, gzip, ..." would cost a full decode per layer; no
// server needs more than two, and curl draws the line at the same place.
constexpr int maxContentCodings = 5;

ContentDecodingFailed failed(const QString &reason)
{
    return ContentDecodingFailed { reason };
}

// Appends up to one piece of room to `out`, never past the cap; false when
// the cap is already reached.
bool makeRoom(QByteArray &out, qint64 cap, size_t &room)
{
    const qint64 left = cap - out.size();
    if (left <= 0)
        return false;
    room = size_t(std::min<qint64>(left, qint64(kPieceBytes)));
    out.resize(out.size() + qsizetype(room));
    return true;
}

enum class ZlibForm { Gzip, Zlib, Raw };

struct InflateEnd {
    void operator()(z_stream *stream) const
    {
        inflateEnd(stream);
        delete stream;
    }
};

// One zlib inflation of the whole input.
ContentDecodingResult inflateAll(const QByteArray &in, ZlibForm form, qint64 cap)
{
    const int windowBits = form == ZlibForm::Gzip ? 15 + 16 : form == ZlibForm::Zlib ? 15 : -15;
    std::unique_ptr<z_stream, InflateEnd> stream;
    {
        auto fresh = std::make_unique<z_stream>();
        if (inflateInit2(fresh.get(), windowBits) != Z_OK)
            return failed(QStringLiteral("cannot start zlib"));
        stream.reset(fresh.release());
    }
    stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream->avail_in = uInt(in.size());

    QByteArray out;
    for (;;) {
        size_t room = 0;
        if (!makeRoom(out, cap, room)) {
            // Exactly at the cap: fine only if nothing more comes.
            char probe = 0;
            stream->next_out = reinterpret_cast<Bytef *>(&probe);
            stream->avail_out = 1;
            const int status = inflate(stream.get(), Z_NO_FLUSH);
            if (status == Z_STREAM_END && stream->avail_out == 1 && stream->avail_in == 0)
                return out;
            return failed(QStringLiteral("the decoded body is over %1 bytes").arg(cap));
        }
        const qsizetype before = out.size() - qsizetype(room);
        stream->next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream->avail_out = uInt(room);
        const int status = inflate(stream.get(), Z_NO_FLUSH);
        out.resize(before + qsizetype(room - stream->avail_out));
        if (status == Z_STREAM_END) {
            // gzip allows several members in a row, and some servers send
            // them; anything else after the end is not part of the body.
            if (form == ZlibForm::Gzip && stream->avail_in > 0) {
                if (inflateReset(stream.get()) != Z_OK)
                    return failed(QStringLiteral("cannot restart zlib"));
                continue;
            }
            if (stream->avail_in > 0)
                return failed(QStringLiteral("data after the end of the compressed stream"));
            return out;
        }
        if (status == Z_BUF_ERROR && stream->avail_in == 0)
            return failed(QStringLiteral("the compressed stream is cut short"));
        if (status != Z_OK && status != Z_BUF_ERROR)
            return failed(QStringLiteral("broken compressed stream (zlib %1)").arg(status));
    }
}

// "deflate" is meant to be zlib's format, yet some servers send the raw
// stream; the first two bytes of a zlib stream tell them apart.
bool looksLikeZlib(const QByteArray &in)
{
    if (in.size() < 2)
        return false;
    const auto first = quint8(in[0]);
    const auto second = quint8(in[1]);
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

struct BrotliFree {
    void operator()(BrotliDecoderState *state) const { BrotliDecoderDestroyInstance(state); }
};

ContentDecodingResult unbrotli(const QByteArray &in, qint64 cap)
{
    const std::unique_ptr<BrotliDecoderState, BrotliFree> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return failed(QStringLiteral("cannot start brotli"));
    const auto *next_in = reinterpret_cast<const uint8_t *>(in.constData());
    size_t available_in = size_t(in.size());
    QByteArray out;
    for (;;) {
        size_t room = 0;
        if (!makeRoom(out, cap, room)) {
            if (BrotliDecoderIsFinished(state.get()) && available_in == 0
                && !BrotliDecoderHasMoreOutput(state.get()))
                return out;
            return failed(QStringLiteral("the decoded body is over %1 bytes").arg(cap));
        }
        const qsizetype before = out.size() - qsizetype(room);
        auto *next_out = reinterpret_cast<uint8_t *>(out.data() + before);
        size_t available_out = room;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.resize(before + qsizetype(room - available_out));
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in > 0)
                return failed(QStringLiteral("data after the end of the compressed stream"));
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return failed(QStringLiteral("the compressed stream is cut short"));
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return failed(QStringLiteral("broken brotli stream: %1")
                              .arg(QString::fromLatin1(
                                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())))));
        }
    }
}

ContentDecodingResult decodeOne(const QByteArray &coding, QByteArray body, qint64 cap)
{
    if (coding.isEmpty() || coding == "identity" || body.isEmpty()) {
        if (body.size() > cap)
            return failed(QStringLiteral("the body is over %1 bytes").arg(cap));
        return body;
    }
    if (coding == "gzip" || coding == "x-gzip")
        return inflateAll(body, ZlibForm::Gzip, cap);
    if (coding == "deflate")
        return inflateAll(body, looksLikeZlib(body) ? ZlibForm::Zlib : ZlibForm::Raw, cap);
    if (coding == "br")
        return unbrotli(body, cap);
    return failed(QStringLiteral("unknown content coding \"%1\"").arg(QString::fromLatin1(coding)));
}

} // namespace

ContentDecodingResult decodeContent(
    const QByteArray &contentEncoding, QByteArray body, qint64 maxDecodedBytes)
{
    QList<QByteArray> codings;
    // Empty list elements are allowed by the header's syntax and name no
    // coding.
    for (const QByteArray &listed : contentEncoding.split(',')) {
        if (!listed.trimmed().isEmpty())
            codings += listed;
    }
    if (codings.size() > maxContentCodings)
        return failed(QStringLiteral("%1 content codings, more than the %2 undone for one answer")
                          .arg(codings.size())
                          .arg(maxContentCodings));
    // The last coding applied comes first off.
    for (auto coding = codings.crbegin(); coding != codings.crend(); ++coding) {
        ContentDecodingResult step = decodeOne(coding->trimmed().toLower(), std::move(body), maxDecodedBytes);
        if (auto *decoded = std::get_if<QByteArray>(&step))
            body = std::move(*decoded);
        else
            return step;
    }
    return body;
}
