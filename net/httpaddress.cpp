/*
 * Turns address text into an HttpAddress. cleanAddressText trims the text and percent-encodes what
 * may not stand in an address, giving bytes. splitReference cuts those bytes into scheme,
 * authority, path and query, dropping any fragment. resolveHttpAddress merges a relative reference
 * with a base by the rules of RFC 3986 section 5.2, removing dot segments. toHttpAddress then
 * keeps only http or https addresses whose authority QUrl reads strictly with a host, and takes
 * their origin from it.
 */
#include "net/httpaddress.h"

#include "net/percentencoding.h"

#include <string_view>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool mayNotStandInAddress(char32_t c)
{
    // Controls, space, DEL, every non-ASCII character and the listed marks are percent-encoded.
    static constexpr std::u32string_view excluded = U"\"<>\\^`{|}";
    return c <= 0x20 || c >= 0x7F || excluded.find(c) != std::u32string_view::npos;
}

// Where the authority of a (trimmed) reference lies: after "scheme://" or
// after a leading "//"; empty when there is none.
std::pair<qsizetype, qsizetype> authoritySpan(QStringView text)
{
    qsizetype start = -1;
    if (text.startsWith(u"//")) {
        start = 2;
    } else {
        const qsizetype colon = text.indexOf(u':');
        const qsizetype delimiter = [&] {
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == u'/' || text[i] == u'?' || text[i] == u'#')
                    return i;
            }
            return text.size();
        }();
        if (colon > 0 && colon < delimiter && text.mid(colon + 1).startsWith(u"//"))
            start = colon + 3;
    }
    if (start < 0)
        return { 0, 0 };
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return { start, end };
}

struct Reference {
    std::optional<QByteArray> scheme;
    std::optional<QByteArray> authority;
    QByteArray path;
    std::optional<QByteArray> query;
};

// The split of RFC 3986 appendix B, on cleaned text; the fragment is dropped.
Reference splitReference(QByteArray text)
{
    Reference parts;
    if (const qsizetype hash = text.indexOf('#'); hash >= 0)
        text.truncate(hash);
    qsizetype pos = 0;
    const qsizetype colon = text.indexOf(':');
    qsizetype firstDelimiter = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '/' || text[i] == '?') {
            firstDelimiter = i;
            break;
        }
    }
    // In "a/b:c" the colon comes after a '/', so there is no scheme and the whole text is path.
    if (colon > 0 && colon < firstDelimiter) {
        parts.scheme = text.left(colon).toLower();
        pos = colon + 1;
    }
    if (text.mid(pos).startsWith("//")) {
        qsizetype end = pos + 2;
        while (end < text.size() && text[end] != '/' && text[end] != '?')
            ++end;
        parts.authority = text.mid(pos + 2, end - pos - 2);
        pos = end;
    }
    const qsizetype question = text.indexOf('?', pos);
    if (question >= 0) {
        parts.path = text.mid(pos, question - pos);
        parts.query = text.mid(question + 1);
    } else {
        parts.path = text.mid(pos);
    }
    return parts;
}

QByteArray removeDotSegments(QByteArray input)
{
    QByteArray output;
    while (!input.isEmpty()) {
        // For "/a/b/../c" the segments "/a" and "/b" are copied out, "/../" then drops "/b" again,
        // and "/c" follows, giving "/a/c".
        if (input.startsWith("../")) {
            input.remove(0, 3);
        } else if (input.startsWith("./")) {
            input.remove(0, 2);
        } else if (input.startsWith("/./")) {
            input.remove(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.startsWith("/../") || input == "/..") {
            input = input == "/.." ? QByteArray("/") : input.mid(3);
            const qsizetype lastSlash = output.lastIndexOf('/');
            // With no slash left in output it is emptied, so ".." past the root stays at the root.
            output.truncate(lastSlash < 0 ? 0 : lastSlash);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            qsizetype next = input.indexOf('/', 1);
            if (next < 0)
                next = input.size();
            output += input.left(next);
            input.remove(0, next);
        }
    }
    return output;
}

std::optional<HttpAddress> toHttpAddress(const Reference &parts)
{
    if (!parts.scheme || !parts.authority || (*parts.scheme != "http" && *parts.scheme != "https"))
        return std::nullopt;
    HttpAddress address;
    address.scheme = *parts.scheme;
    address.authority = *parts.authority;
    address.path = parts.path;
    address.query = parts.query;
    // Only scheme and authority go through QUrl; path and query are kept as cleaned bytes.
    const QUrl read(QString::fromUtf8(address.scheme + "://" + address.authority), QUrl::StrictMode);
    if (!read.isValid() || read.host().isEmpty())
        return std::nullopt;
    address.origin = Origin::of(read);
    return address;
}

} // namespace

QByteArray HttpAddress::requestTarget() const
{
    QByteArray target = path.isEmpty() ? QByteArray("/") : path;
    if (query)
        target += '?' + *query;
    return target;
}

QByteArray HttpAddress::text() const
{
    return scheme + "://" + authority + requestTarget();
}

QUrl HttpAddress::url() const
{
    return QUrl(QString::fromUtf8(text()), QUrl::TolerantMode);
}

QByteArray cleanAddressText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Characters up to U+0020 are trimmed from both ends before anything else.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    const QStringView trimmed = QStringView(text).mid(begin, end - begin);
    const auto [authorityStart, authorityEnd] = authoritySpan(trimmed);

    QByteArray out;
    out.reserve(trimmed.size() * 3);
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar unit = trimmed[i];
        char32_t c = unit.unicode();
        // A surrogate pair is joined into one character; a lone surrogate becomes U+FFFD.
        if (unit.isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, trimmed[i + 1]);
            ++i;
        } else if (unit.isSurrogate()) {
            c = 0xFFFD;
        }
        const bool inAuthority = i >= authorityStart && i < authorityEnd;
        // Non-ASCII in the authority is kept as UTF-8 for QUrl to read as a host; elsewhere such
        // characters are percent-encoded below.
        if (inAuthority && c > 0x7F) {
            out += QStringView(QChar::fromUcs4(c)).toUtf8();
        } else if (c == '%') {
            // "%41" is kept as an escape, while "100%" or "%zz" gets its percent written as "%25".
            const bool startsEscape
                = i + 2 < trimmed.size() && isHexDigit(trimmed[i + 1]) && isHexDigit(trimmed[i + 2]);
            out += startsEscape ? "%" : "%25";
        } else if (mayNotStandInAddress(c)) {
            appendPercentEncoded(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<HttpAddress> readHttpAddress(const QString &text)
{
    return toHttpAddress(splitReference(cleanAddressText(text)));
}

std::optional<HttpAddress> resolveHttpAddress(const HttpAddress &base, const QString &reference)
{
    const Reference relative = splitReference(cleanAddressText(reference));
    Reference target;
    if (relative.scheme) {
        target = relative;
        target.path = removeDotSegments(relative.path);
    } else {
        target.scheme = base.scheme;
        if (relative.authority) {
            target.authority = relative.authority;
            target.path = removeDotSegments(relative.path);
            target.query = relative.query;
        } else {
            target.authority = base.authority;
            // An empty relative path keeps the base path; "?x=1" replaces the base query, while ""
            // keeps it.
            if (relative.path.isEmpty()) {
                target.path = base.path;
                target.query = relative.query ? relative.query : base.query;
            } else {
                if (relative.path.startsWith('/')) {
                    target.path = removeDotSegments(relative.path);
                } else {
                    // A relative path replaces the base path's last segment: base "/feeds/a.xml"
                    // with "b.xml" gives "/feeds/b.xml". An empty base path counts as "/", so "b"
                    // gives "/b".
                    const QByteArray basePath = base.path.isEmpty() ? QByteArray("/") : base.path;
                    target.path
                        = removeDotSegments(basePath.left(basePath.lastIndexOf('/') + 1) + relative.path);
                }
                target.query = relative.query;
            }
        }
    }
    // The result must still be http or https with an authority, so "mailto:x" or "http:foo" give
    // nullopt.
    return toHttpAddress(target);
}
