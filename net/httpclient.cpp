#include "net/httpclient.h"

#include "common/base/overloaded.h"
#include "net/contentdecoding.h"
#include "net/desktopproxies.h"
#include "net/httpconnection.h"
#include "net/httpcookiestore.h"
#include "net/httprequest.h"
#include "net/netlog.h"
#include "net/proxytunnel.h"

#include <mutex>

namespace {

// Redirections followed in a row for one request; the next one ends the call
// as a failure, since the answer in hand is not the one asked for.
constexpr int maxRedirections = 14;

// Any answer but 201 that names a Location is a redirection. (A 3xx status
// without a Location gives nothing to follow and is a final answer.) To a
// request that sent conditions, a 304 is their answer, whatever else it
// names; to one that sent none it is followed like any other, as before.
bool isRedirection(const HttpAnswer &answer, bool conditional)
{
    return answer.location.has_value() && answer.status != 201 && !(conditional && answer.status == 304);
}

bool isPermanentRedirection(const HttpAnswer &answer)
{
    return answer.status == 301 || answer.status == 308;
}

// Whether a caller may keep asking where this redirection leads, for weeks,
// without asking its source again. A plain-http answer that sends the client
// to another host may have been planted by anyone on the network path; it is
// followed this once, but ends the run a caller remembers, as a temporary
// redirection does. Over https, or to the same host, it stands.
bool mayBeRemembered(const HttpAnswer &answer, const HttpAddress &from, const HttpAddress &to)
{
    return isPermanentRedirection(answer) && (from.usesTls() || from.host() == to.host());
}

// Where a redirection of a form post may take the form with it: the same
// origin, or the same host moving from http to https on the default ports.
// Anywhere else the account in the form would go to a site the program never
// meant to tell it to.
bool formMayFollow(const Origin &from, const Origin &to)
{
    if (from == to)
        return true;
    return from.host == to.host && !from.usesTls() && to.usesTls() && from.hasDefaultPort()
        && to.hasDefaultPort();
}

// scheme://host:port, for messages: never the user info or the query.
QString shownOrigin(const HttpAddress &address)
{
    return QString::fromLatin1(address.origin.text());
}

HttpFailure failure(QString reason)
{
    HttpFailure failed;
    failed.reason = std::move(reason);
    return failed;
}

HttpFailure unusable(const QString &text)
{
    return failure(QStringLiteral("no http or https address: \"%1\"").arg(text));
}

// One call of send on its way along redirections.
struct Call {
    // As asked: its deadline and body cap hold to the end, even after a 303
    // has turned it into a GET.
    bool isPost = false;
    HttpLimits limits;
    HttpClock::time_point deadline;
    // Only what goes on the wire counts: a 304 answers a request that sent
    // conditions, and a condition the request left out sent none.
    HttpConditions sent;
    bool conditional = false;

    HttpAddress address;
    // What goes on the wire: a post's redirections keep it a post with its
    // form, except a 303, which asks for the answer with a plain GET.
    HttpMethod wireMethod = HttpMethod::Get;
    QByteArray wireBody;
    // The run of permanent redirections from the first answer on; the first
    // temporary one ends it, and so does one a caller may not remember.
    QString permanentAddress;
    bool permanentRun = true;
};

// Moves the call on to the Location of a redirection; the failure that ends
// the call instead, when it may not follow.
std::optional<HttpFailure> followRedirection(Call &call, const HttpAnswer &answer, int followed)
{
    if (followed == maxRedirections)
        return failure(QStringLiteral("more than %1 redirections in a row").arg(maxRedirections));
    const QString location = QString::fromUtf8(*answer.location);
    std::optional<HttpAddress> next = resolveHttpAddress(call.address, location);
    if (!next)
        return unusable(location);
    netDebug(QStringLiteral("status %1 from %2 redirects to %3")
                 .arg(answer.status)
                 .arg(shownOrigin(call.address), shownOrigin(*next)));
    if (call.wireMethod == HttpMethod::Post) {
        if (answer.status == 303) {
            netDebug(QStringLiteral("the redirected post goes on as a GET without its form"));
            call.wireMethod = HttpMethod::Get;
            call.wireBody.clear();
        } else if (!formMayFollow(call.address.origin, next->origin)) {
            return failure(QStringLiteral("status %1 from %2 would take the form to another site, %3; not "
                                          "followed")
                               .arg(answer.status)
                               .arg(shownOrigin(call.address), shownOrigin(*next)));
        }
    }
    call.permanentRun = call.permanentRun && mayBeRemembered(answer, call.address, *next);
    call.address = std::move(*next);
    if (call.permanentRun)
        call.permanentAddress = QString::fromUtf8(call.address.text());
    return std::nullopt;
}

// What a final answer (no redirection) makes of the call: the response with
// its body decoded, or the failure of a status outside 2xx.
HttpResult finalResult(const Call &call, HttpAnswer &answer)
{
    const QString answered = QString::fromUtf8(call.address.text());
    if (answer.status == 304 && call.conditional)
        return HttpResponse { answer.status, answer.contentType, {}, answered, std::move(answer.cache),
            call.permanentAddress };
    if (answer.status < 200 || answer.status > 299) {
        HttpFailure refused = failure(QStringLiteral("status %1 from %2").arg(answer.status).arg(answered));
        refused.status = answer.status;
        refused.address = answered;
        refused.cache = std::move(answer.cache);
        return refused;
    }
    // Decoded whether or not it was asked for: servers send gzip to clients
    // that said identity.
    const qint64 cap = call.isPost ? call.limits.maxServiceBodyBytes : call.limits.maxFeedBodyBytes;
    ContentDecodingResult decoded = decodeContent(answer.contentEncoding, std::move(answer.body), cap);
    if (const auto *problem = std::get_if<ContentDecodingFailed>(&decoded))
        return failure(problem->reason);
    auto *decodedBody = std::get_if<QByteArray>(&decoded);
    return HttpResponse { answer.status, answer.contentType, std::move(*decodedBody), answered,
        std::move(answer.cache), call.permanentAddress };
}

} // namespace

struct HttpClient::Impl {
    HttpResult send(
        HttpMethod method, const QString &address, const QByteArray &body, const HttpConditions &conditions);
    Call startCall(HttpMethod method, HttpAddress address, const QByteArray &body,
        const HttpConditions &conditions) const;
    HttpExchangeResult exchangeOnce(const Call &call);
    std::optional<HttpResult> takeAnswer(Call &call, HttpAnswer &answer, int followed);

    mutable std::mutex limitsMutex;
    HttpLimits limits;
    HttpConnection connection;
    HttpCookieStore cookies;
    DesktopProxySettings desktopProxies;
};

HttpResult HttpClient::Impl::send(
    HttpMethod method, const QString &text, const QByteArray &body, const HttpConditions &conditions)
{
    std::optional<HttpAddress> address = readHttpAddress(text);
    if (!address)
        return unusable(text);
    Call call = startCall(method, std::move(*address), body, conditions);
    for (int followed = 0;; ++followed) {
        if (connection.aborted())
            return failure(QStringLiteral("the client was stopped"));
        if (HttpClock::now() >= call.deadline)
            return failure(QStringLiteral("the exchange ran past its deadline"));

        HttpExchangeResult exchanged = exchangeOnce(call);
        std::optional<HttpResult> outcome
            = std::visit(overloaded {
                             [](const HttpExchangeError &error) -> std::optional<HttpResult> {
                                 return failure(error.reason);
                             },
                             [&](HttpAnswer &answer) { return takeAnswer(call, answer, followed); },
                         },
                exchanged);
        if (!outcome)
            continue;
        // Whatever ended the call after a permanent redirection (a loop, an
        // unreachable target, a failure status), the caller learns where it
        // led, so that it can stop asking there.
        if (auto *failed = std::get_if<HttpFailure>(&*outcome))
            failed->permanentAddress = call.permanentAddress;
        return *outcome;
    }
}

Call HttpClient::Impl::startCall(
    HttpMethod method, HttpAddress address, const QByteArray &body, const HttpConditions &conditions) const
{
    Call call;
    call.isPost = method == HttpMethod::Post;
    {
        std::lock_guard lock(limitsMutex);
        call.limits = limits;
    }
    call.deadline = HttpClock::now() + (call.isPost ? call.limits.serviceDeadline : call.limits.feedDeadline);
    call.sent = call.isPost ? HttpConditions {} : sendableConditions(conditions);
    call.conditional = call.sent.any();
    call.address = std::move(address);
    call.wireMethod = method;
    call.wireBody = body;
    return call;
}

// An answer either ends the call or, as a redirection, names the next
// address; nullopt goes on to it.
std::optional<HttpResult> HttpClient::Impl::takeAnswer(Call &call, HttpAnswer &answer, int followed)
{
    cookies.storeFrom(call.address.url(), answer.setCookieValues);
    if (!isRedirection(answer, call.conditional))
        return finalResult(call, answer);
    if (std::optional<HttpFailure> stopped = followRedirection(call, answer, followed))
        return std::move(*stopped);
    return std::nullopt;
}

HttpExchangeResult HttpClient::Impl::exchangeOnce(const Call &call)
{
    const HttpAddress &address = call.address;
    const bool isPost = call.wireMethod == HttpMethod::Post;
    const qint64 bodyLimit = isPost ? call.limits.maxServiceBodyBytes : call.limits.maxFeedBodyBytes;
    std::string request = composeHttpRequest(
        call.wireMethod, address, cookies.headerFor(address.url()), call.wireBody, call.sent);

    // Every address, redirect targets included, gets its own proxy choice:
    // no_proxy and the desktop's rules name hosts.
    const ProxyDecision route = chooseSystemProxy(address, desktopProxies);
    if (const auto *unusable = std::get_if<UnusableProxy>(&route.choice))
        return HttpExchangeError { unusable->reason };
    std::optional<ProxyServer> proxy;
    if (const auto *server = std::get_if<ProxyServer>(&route.choice))
        proxy = *server;
    if (proxy && proxy->kind == ProxyServer::Kind::Http && !address.usesTls())
        request = asProxyRequest(std::move(request), address, *proxy);

    // A post always starts on a new connection; a download goes on with the
    // connection the previous answer left open to the same origin through
    // the same proxy.
    const bool reusing = !isPost && connection.isOpenTo(address, proxy);
    const auto connectTimeout = call.limits.connectTimeout;
    const auto idleTimeout = call.limits.idleTimeout;
    if (!reusing) {
        if (const auto problem = connection.open(address, proxy, connectTimeout, call.deadline))
            return HttpExchangeError { *problem };
    }
    HttpExchangeResult result = connection.exchange(request, idleTimeout, call.deadline, bodyLimit);

    // A kept connection may have been dropped by the server in the meantime;
    // that shows as a connection that takes the request and then ends without
    // a byte. One fresh connection settles it.
    const auto *error = std::get_if<HttpExchangeError>(&result);
    if (reusing && error && error->nothingReceived && !connection.aborted()) {
        if (const auto problem = connection.open(address, proxy, connectTimeout, call.deadline))
            return HttpExchangeError { *problem };
        result = connection.exchange(request, idleTimeout, call.deadline, bodyLimit);
    }
    return result;
}

HttpClient::HttpClient() : d(std::make_unique<Impl>())
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setLimits(const HttpLimits &limits)
{
    std::lock_guard lock(d->limitsMutex);
    d->limits = limits;
}

HttpLimits HttpClient::limits() const
{
    std::lock_guard lock(d->limitsMutex);
    return d->limits;
}

HttpResult HttpClient::post(const QString &address, const QByteArray &formBody)
{
    return d->send(HttpMethod::Post, address, formBody, {});
}

HttpResult HttpClient::post(const QUrl &url, const QByteArray &formBody)
{
    return post(url.toString(QUrl::FullyEncoded), formBody);
}

HttpResult HttpClient::get(const QString &address, const HttpConditions &conditions)
{
    return d->send(HttpMethod::Get, address, {}, conditions);
}

HttpResult HttpClient::get(const QUrl &url, const HttpConditions &conditions)
{
    return get(url.toString(QUrl::FullyEncoded), conditions);
}

void HttpClient::abort()
{
    d->desktopProxies.abort();
    d->connection.abort();
}
