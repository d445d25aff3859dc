#pragma once
// The road of every call of the node's API but sign-in, the snapshot and the health probe: the bearer
// token, one sign-in again when the node refuses the token (401), the pin check in front of a request, and
// a caller's time limit around all of it. Each operation starts when first awaited; the session must
// outlive it.

#include "api/api_error.hpp"
#include "json/json_value.hpp"
#include "sync/session.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorvane {

using ApiResult = std::expected<json::JsonValue, ApiError>;

// One exchange carrying `token`: 204 is null, a 2xx body is its JSON value, anything else an ApiError.
boost::asio::awaitable<ApiResult> send_once(const ApiSession& session, std::string token, std::string method,
                                            std::string path, std::optional<json::JsonValue> body);

// send_once, and after a 401 with saved credentials one sign-in again and one repeat with the new token.
boost::asio::awaitable<ApiResult> send_with_relogin(const ApiSession& session, std::string method, std::string path,
                                                    std::optional<json::JsonValue> body);
// The same call, prepared for awaiting later.
boost::asio::awaitable<ApiResult> new_send_with_relogin_future(const ApiSession& session, std::string method,
                                                               std::string path, std::optional<json::JsonValue> body);

// For a pinned session the node must still present the pinned certificate ("TLS certificate changed"
// otherwise, nothing sent); then send_with_relogin.
boost::asio::awaitable<ApiResult> send_api_request(const ApiSession& session, std::string method, std::string path,
                                                   std::optional<json::JsonValue> body);
// The bridge's name for the same request.
boost::asio::awaitable<ApiResult> send_api_request_typed(const ApiSession& session, std::string method,
                                                         std::string path, std::optional<json::JsonValue> body);

// send_api_request under a limit of `seconds`; on expiry the work is abandoned and the result is
// ApiError::Network with `expiry_text`. A token renewed before the expiry stays in the session.
boost::asio::awaitable<ApiResult> with_request_timeout(const ApiSession& session, std::string method, std::string path,
                                                       std::optional<json::JsonValue> body, std::uint64_t seconds,
                                                       std::string expiry_text);
// The same with a limit of any length, for tests and callers that count in milliseconds.
boost::asio::awaitable<ApiResult> with_request_timeout(const ApiSession& session, std::string method, std::string path,
                                                       std::optional<json::JsonValue> body,
                                                       std::chrono::milliseconds limit, std::string expiry_text);

}  // namespace quorvane
