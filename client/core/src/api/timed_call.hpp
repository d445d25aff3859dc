#pragma once
// The two time-limited roads of the node calls that carry a limit of their own. A timed call (personal
// sites, authenticators, generated passwords) runs its pin check, request, sign-in again and repeat under
// 30 s in all, each request also bound by the session client's own limit. A confirmed write (resource
// import, catalog copy) runs under 90 s in all, and each request inside may take those 90 s as well: under
// the client's 30 s no single slow answer could ever reach the write's own expiry text.
//
//   auto reply = co_await send_timed(session, "GET", "/api/authenticators", std::nullopt, limits);
//   auto receipt = co_await send_confirmed(session, "POST", path, body, limits.confirmed, import_unconfirmed);
//
// Both limits are defaults of CallLimits, which tests shorten; the texts that name them stay.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/api_texts.hpp"
#include "api/call_frame.hpp"

namespace quorvane {

struct CallLimits {
    std::chrono::milliseconds timed = std::chrono::seconds(30);
    std::chrono::milliseconds confirmed = std::chrono::seconds(90);
};

// with_request_timeout under limits.timed, expiring with "Request timed out; check before retrying".
boost::asio::awaitable<ApiResult> send_timed(const ApiSession& session, std::string method, std::string path,
                                             std::optional<json::JsonValue> body, CallLimits limits);

// with_request_timeout under `limit`, on a copy of the session whose client, pin check and sign-in again
// each may take the whole limit; the copy shares the session's idle connections, and a token it renewed
// before the end (the expiry included) is carried back into the session.
boost::asio::awaitable<ApiResult> send_confirmed(const ApiSession& session, std::string method, std::string path,
                                                 std::optional<json::JsonValue> body, std::chrono::milliseconds limit,
                                                 std::string expiry_text);

// The record of `call`, or none when the node answered 404 with a JSON error: it knows no such item. A 404
// without JSON stays an error.
template <class T>
boost::asio::awaitable<ApiRecord<std::optional<T>>> none_when_not_found(boost::asio::awaitable<ApiRecord<T>> call) {
    auto record = co_await std::move(call);
    if (record) co_return std::optional<T>(std::move(*record));
    if (record.error().api_status() == 404) co_return std::optional<T>();
    co_return std::unexpected(std::move(record.error()));
}

}  // namespace quorvane
