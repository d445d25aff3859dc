#pragma once
// The reading step of a typed request: the JSON value a transport call gave, read as the record the caller
// expects. A value that does not fit is ApiError::InvalidResponse with the family's fixed text ("Invalid
// sites response"), or with the reader's own message for a family that has none.
//
//   auto value = co_await with_request_timeout(session, "POST", "/api/sites", body, 30, timed_out_text);
//   if (!value) co_return std::unexpected(value.error());
//   auto site = read_reply<Site>(*value, "Invalid sites response");

#include "json/record_mapping.hpp"
#include "api/api_error.hpp"

#include <expected>
#include <optional>
#include <string_view>

namespace quorvane {

template <class T>
std::expected<T, ApiError> read_reply(const json::JsonValue& value,
                                      std::optional<std::string_view> family_text = std::nullopt) {
    auto record = json::read_value<T>(value);
    if (record) return std::move(*record);
    if (family_text) return std::unexpected(ApiError::invalid_response(std::string(*family_text)));
    return std::unexpected(ApiError::invalid_response(record.error().text()));
}

}  // namespace quorvane
