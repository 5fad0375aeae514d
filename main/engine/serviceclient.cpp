#include "main/engine/serviceclient.h"

#include "net/percentencoding.h"

#include "common/core/servicehost.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

const QString serviceScript = QStringLiteral("main.php");

using FormField = std::pair<QByteArray, QString>;

QByteArray formBody(std::initializer_list<FormField> fields)
{
    QByteArrayList lines;
    for (const auto &[name, value] : fields)
        lines += name + '=' + percentEncodeValue(value);
    return lines.join('&');
}

// nullopt when the exchange failed in any way.
std::optional<QString> postToService(HttpClient &http, const QByteArray &body)
{
    const HttpResult result = http.post(serviceAddress(serviceScript), body);
    if (const auto *response = std::get_if<HttpResponse>(&result))
        return decodeBody(response->contentType, response->body);
    return std::nullopt;
}

} // namespace

ServiceClient::ServiceClient(HttpClient &http) : m_http(http)
{
}

AccountCheckOutcome ServiceClient::CheckAccount(const QString &account)
{
    const auto answer = postToService(m_http, formBody({ { "action", "account" }, { "account", account } }));
    if (!answer)
        return ServiceUnreachable {};
    return readAccountAnswer(*answer);
}

NextBlogOutcome ServiceClient::GetNextBlog(qint32 position, const QString &account)
{
    const auto answer = postToService(m_http,
        formBody({ { "action", "get" }, { "position", QString::number(position) }, { "account", account } }));
    if (!answer)
        return ServiceUnreachable {};
    return readNextBlogAnswer(*answer);
}
