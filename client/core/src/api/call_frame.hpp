#pragma once
// The one shape of the node's store calls: a path built from decimal ids and percent-encoded texts, a
// body written as a JSON value (members in name order, every member present, absent ones null), one
// request through the session road, and the reply passed on, dropped, or read as a record.
//
//   return without_value(send_untimed(session, "DELETE", "/api/folders/" + path_id(id)));
//   return as_record<AccessTeam>(send_untimed(session, "POST", "/api/teams", json_body(team)));
//
// The path and body are built when the call is made, so a call borrows its arguments only until it
// returns its awaitable; the session must outlive the awaiting.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "api/client_transport.hpp"
#include "api/server_records.hpp"
#include "json/json_value.hpp"
#include "json/record_mapping.hpp"
#include "json/value_wipe.hpp"

namespace quorvane {

using OptionalId = std::optional<std::int64_t>;
using OptionalText = std::optional<std::string>;

// A call whose successful reply is dropped.
using ApiDone = std::expected<void, ApiError>;
template <class T>
using ApiRecord = std::expected<T, ApiError>;

// An id in decimal, "-" first when negative.
std::string path_id(std::int64_t id);
// A text as one path segment: every byte but the unreserved ASCII letters, digits, "-", ".", "_" and "~"
// is percent-encoded, so "/", "?", "#" and "%" cannot change the route. The dot segments "." and ".."
// cannot be written so that the URL keeps them, and give ApiError::InvalidResponse "bad path segment: …".
std::expected<std::string, ApiError> path_text(std::string_view text);

template <class T>
std::optional<json::JsonValue> json_body(const T& record) {
    return json::write_value(record);
}

// The request through send_with_relogin: one sign-in again on a 401, no time limit of the call's own.
boost::asio::awaitable<ApiResult> send_untimed(const ApiSession& session, std::string method, std::string path,
                                               std::optional<json::JsonValue> body = std::nullopt);

boost::asio::awaitable<ApiDone> without_value(boost::asio::awaitable<ApiResult> call);

// A call that ends with `error` before anything is sent, as a call of T (the reply itself by default).
template <class T = json::JsonValue>
boost::asio::awaitable<ApiRecord<T>> refused(ApiError error) {
    co_return std::unexpected(std::move(error));
}

// The reply of `call` read as T; a value that does not fit is ApiError::InvalidResponse with `family_text`,
// or with the reader's message when it is none (read_reply: which of the two the page shows is the call
// family's). The text must outlive the awaiting.
template <class T>
boost::asio::awaitable<ApiRecord<T>> as_record(boost::asio::awaitable<ApiResult> call,
                                               std::optional<std::string_view> family_text = std::nullopt) {
    auto reply = co_await std::move(call);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    auto record = read_reply<T>(*reply, family_text);
    json::wipe_value_texts(*reply);  // the record has its copies; the reply's may be secrets
    co_return record;
}

}  // namespace quorvane
