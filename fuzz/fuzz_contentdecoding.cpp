// An answer's body undone by its Content-Encoding, with the decoded-size cap.
// The input's first byte picks the coding and the cap, the rest is the body.

#include "fuzz/fuzzcheck.h"
#include "net/contentdecoding.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::array<const char *, 8> codings
        = { "gzip", "x-gzip", "deflate", "br", "gzip, br", "deflate, gzip", "identity", "compress" };
    if (size == 0)
        return 0;
    const char *coding = codings[data[0] % codings.size()];
    // Small caps reach the boundary often; a large one lets real feeds through.
    const qint64 cap = (data[0] & 0x80) ? 16 * 1024 * 1024 : 1 + (data[0] & 0x70) * 64;
    const QByteArray body = fuzzBytes(data + 1, size - 1);

    const ContentDecodingResult result = decodeContent(coding, body, cap);
    if (const auto *decoded = std::get_if<QByteArray>(&result)) {
        FUZZ_CHECK(decoded->size() <= cap);
        if (coding == std::string_view("identity"))
            FUZZ_CHECK(*decoded == body);
    } else {
        FUZZ_CHECK(coding != std::string_view("identity") || body.size() > cap);
    }
    return 0;
}
