// Addresses as the client reads them and Location values resolved against
// them, on any text. The input is read whole as an address; when it holds a
// line feed, the part before the first one is read as the base and the rest
// is resolved against it as a Location. Every address that comes out must be
// one the client can send: http or https with a host, a request target that
// starts with "/" and holds no blank, control or non-ASCII byte, so that the
// request it goes into has exactly the lines it was composed with; and
// reading its own text again must give the same address.

#include "fuzz/fuzzcheck.h"
#include "net/httpaddress.h"
#include "net/httprequest.h"

namespace {

bool isCleanForTheWire(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
    }
    return true;
}

void checkSendable(const HttpAddress &address)
{
    FUZZ_CHECK(address.scheme == "http" || address.scheme == "https");
    FUZZ_CHECK(!address.host().isEmpty());
    FUZZ_CHECK(isCleanForTheWire(address.host()));
    const QByteArray target = address.requestTarget();
    FUZZ_CHECK(target.startsWith('/'));
    FUZZ_CHECK(isCleanForTheWire(target));
    FUZZ_CHECK(!target.contains('#'));

    // The request's head: exactly its own lines, each ending in CRLF.
    const std::string request = composeHttpRequest(HttpMethod::Get, address, "a=1", {});
    const std::string_view head(request);
    FUZZ_CHECK(head.starts_with("GET " + target.toStdString() + " HTTP/1.1\r\n"));
    const std::size_t end = head.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos && end + 4 == head.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (head[i] == '\r' || head[i] == '\n')
            FUZZ_CHECK(head.substr(i, 2) == "\r\n" && head.substr(i + 2, 2) != "\r\n");
        if (head[i] == '\r')
            ++i;
    }

    const std::optional<HttpAddress> again = readHttpAddress(QString::fromUtf8(address.text()));
    FUZZ_CHECK(again && again->text() == address.text() && again->host() == address.host()
        && again->port() == address.port());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    if (const auto whole = readHttpAddress(QString::fromUtf8(bytes)))
        checkSendable(*whole);

    const qsizetype lineFeed = bytes.indexOf('\n');
    if (lineFeed < 0)
        return 0;
    const auto base = readHttpAddress(QString::fromUtf8(bytes.left(lineFeed)));
    if (!base)
        return 0;
    if (const auto resolved = resolveHttpAddress(*base, QString::fromUtf8(bytes.mid(lineFeed + 1))))
        checkSendable(*resolved);
    return 0;
}
