// Set-Cookie lines, each with the address of the answer that sent it, through
// the cookie store. Each input line is one Set-Cookie value; its first byte
// picks the address from a few that exercise host, domain, public-suffix and
// IP rules. The store must stay within its bounds, every Cookie header must
// stay within them too, and where the names in a header are distinct, storing
// the header's pairs afresh for the same address must give the same header:
// what the store sends is what it was given, nothing more or less.

#include "fuzz/fuzzcheck.h"
#include "net/httpcookiestore.h"

#include <QSet>
#include <QTimeZone>

namespace {

const QDateTime fixedNow(QDate(2030, 6, 1), QTime(12, 0, 0), QTimeZone::utc());

const QList<QUrl> &addresses()
{
    static const QList<QUrl> list {
        QUrl("http://www.example.com/"),
        QUrl("http://a.example.com/"),
        QUrl("https://shop.example.co.uk/"),
        QUrl("http://github.io/"),
        QUrl("http://alice.github.io/"),
        QUrl("http://127.0.0.1/"),
        QUrl("http://intranet/"),
        QUrl("http://xn--fiqs8s.example/"),
    };
    return list;
}

QByteArrayList pairsOf(const QByteArray &header)
{
    return header.isEmpty() ? QByteArrayList() : header.split(';');
}

void checkRoundTrip(const QUrl &url, const QByteArray &header)
{
    QByteArrayList setCookies;
    QSet<QByteArray> names;
    for (QByteArray pair : pairsOf(header)) {
        if (pair.startsWith(' '))
            pair.remove(0, 1);
        const QByteArray name = pair.left(pair.indexOf('='));
        if (names.contains(name))
            return; // a host-only and a domain cookie of one name: no single answer sets both
        names.insert(name);
        setCookies += pair;
    }
    HttpCookieStore fresh([] { return fixedNow; });
    fresh.storeFrom(url, setCookies);
    FUZZ_CHECK(fresh.headerFor(url) == header);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    HttpCookieStore store([] { return fixedNow; });
    for (const QByteArray &line : fuzzBytes(data, size).split('\n')) {
        // Beast refuses a head with a CR inside a line, so no header value
        // the store is given holds one.
        if (line.isEmpty() || line.contains('\r'))
            continue;
        const QUrl &url = addresses().at(static_cast<unsigned char>(line[0]) % addresses().size());
        store.storeFrom(url, { line.mid(1) });
    }
    FUZZ_CHECK(store.size() <= HttpCookieStore::maxCookies);

    for (const QUrl &url : addresses()) {
        const QByteArray header = store.headerFor(url);
        // Only cookies of the address's own site can match it.
        FUZZ_CHECK(pairsOf(header).size() <= HttpCookieStore::maxCookiesPerDomain);
        FUZZ_CHECK(!header.contains('\r') && !header.contains('\n'));
        checkRoundTrip(url, header);
    }
    return 0;
}
