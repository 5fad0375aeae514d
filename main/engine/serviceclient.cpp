/*
 * Sends the account check and the next-blog request as form posts to the service script through
 * the shared HttpClient, decodes the answer body by its content type, and hands the text to the
 * matching answer reader. A failed exchange turns into ServiceUnreachable after one warning with
 * its reason. An answer that arrives but cannot be read comes back unchanged, with a warning line
 * of its own. Refusals and accepted answers reach the caller without any log line.
 */
#include "main/engine/serviceclient.h"

#include "main/engine/answerdecoding.h"
#include "net/percentencoding.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"
#include "common/core/servicehost.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

const QString serviceScript = QStringLiteral("main.php");

using FormField = std::pair<QByteArray, QString>;

// Fields keep the order given, and only values are percent-encoded, while names go as written:
// action get with position 7 gives action=get&position=7.
QByteArray formBody(std::initializer_list<FormField> fields)
{
    QByteArrayList lines;
    for (const auto &[name, value] : fields)
        lines += name + '=' + percentEncodeValue(value);
    return lines.join('&');
}

// What the log calls each request; never the form, which holds the account.
const QString accountCheckName = QStringLiteral("the account check");
const QString nextBlogName = QStringLiteral("the next-blog request");

// nullopt when the exchange failed in any way; the window shows one status
// line for all of those, the log says which it was.
std::optional<QString> postToService(HttpClient &http, const QByteArray &body, const QString &request)
{
    // Both requests post to the same script address; only the form's action tells them apart.
    const HttpResult result = http.post(serviceAddress(serviceScript), body);
    return std::visit(overloaded {
                          [](const HttpResponse &response) -> std::optional<QString> {
                              return decodeBody(response.contentType, response.body);
                          },
                          [&](const HttpFailure &failure) -> std::optional<QString> {
                              // The log names the request and the failure's reason, never the form
                              // body with the account.
                              qCWarning(serviceLog).noquote()
                                  << logLine(QStringLiteral("%1 failed: %2").arg(request, failure.reason));
                              return std::nullopt;
                          },
                      },
        result);
}

// The answer came but could not be read: one line with the reader's reason.
template <typename Outcome> Outcome warnIfUnreadable(Outcome outcome, const QString &request)
{
    // Only an unreadable answer is logged here; every other outcome passes through as it came.
    if (const auto *unreadable = std::get_if<ServiceReplyUnreadable>(&outcome))
        qCWarning(serviceLog).noquote()
            << logLine(QStringLiteral("%1 got an unreadable answer: %2").arg(request, unreadable->message));
    return outcome;
}

} // namespace

ServiceClient::ServiceClient(HttpClient &http) : m_http(http)
{
}

AccountCheckOutcome ServiceClient::CheckAccount(const QString &account)
{
    const auto answer = postToService(
        m_http, formBody({ { "action", "account" }, { "account", account } }), accountCheckName);
    // Every kind of failed exchange ends the same way here, since its reason was already logged.
    if (!answer)
        return ServiceUnreachable {};
    return warnIfUnreadable(readAccountAnswer(*answer), accountCheckName);
}

NextBlogOutcome ServiceClient::GetNextBlog(qint32 position, const QString &account)
{
    // The cursor goes in decimal, so a position of 42 is sent as position=42, followed by the
    // account text untrimmed.
    const auto answer = postToService(m_http,
        formBody({ { "action", "get" }, { "position", QString::number(position) }, { "account", account } }),
        nextBlogName);
    if (!answer)
        return ServiceUnreachable {};
    return warnIfUnreadable(readNextBlogAnswer(*answer), nextBlogName);
}
