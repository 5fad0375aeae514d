// Calls of the HTTP client that cannot hold a test: each runs on a thread of
// its own and the client is aborted when it has not returned in time.
#pragma once

#include "net/httpclient.h"

#include <QByteArray>

#include <chrono>
#include <future>
#include <optional>
#include <type_traits>
#include <variant>

// Nothing in a test may wait on a time-out of the client unless the case is
// about that time-out, so the client's own waits are made long and every call
// that could hang runs under this bound instead.
inline constexpr std::chrono::seconds callBound { 20 };

inline HttpLimits patientLimits()
{
    HttpLimits limits;
    limits.connectTimeout = std::chrono::minutes(10);
    limits.idleTimeout = std::chrono::minutes(10);
    return limits;
}

// `call` uses `client`; nullopt when it did not return within the bound (the
// client is then aborted, and the call waited for).
template <typename Call>
std::optional<std::invoke_result_t<Call &>> boundedCall(HttpClient &client, Call call)
{
    auto future = std::async(std::launch::async, std::move(call));
    if (future.wait_for(callBound) == std::future_status::ready)
        return future.get();
    client.abort();
    future.wait();
    return std::nullopt;
}

// The body of an answer, or the failure's reason in a form no body has, so
// that a comparison with the expected body shows why it failed.
inline QByteArray bodyOf(const HttpResult &result)
{
    const auto *response = std::get_if<HttpResponse>(&result);
    return response ? response->body
                    : QByteArray("<failed: ") + std::get<HttpFailure>(result).reason.toUtf8() + '>';
}
