#pragma once
// Reading a node's reply, already parsed into one JSON value, as a record.
//
//   auto secret = read_reply<EntrySecret>(reply);                    // "missing field `note`"
//   auto site = read_reply<Site>(reply, "Invalid sites response");   // whatever the fault
//
// Records follow their member tables (json/record_mapping.hpp): object form in name order, array form in
// declaration order, the first fault reported with the reader's own message and no place in a text.

#include <expected>
#include <optional>
#include <string_view>

#include "api/api_error.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

// The reply read as T; a value that does not fit is ApiError::InvalidResponse with `family_text`, or with
// the reader's message when it is none. The text is the caller's: the page shows a fixed text for the
// families that have one (personal sites, authenticators, generated passwords, import, catalog copy) and
// the reader's message for the store calls.
template <class T>
std::expected<T, ApiError> read_reply(const json::JsonValue& reply,
                                      std::optional<std::string_view> family_text = std::nullopt) {
    auto record = json::read_value<T>(reply);
    if (record) return std::move(*record);
    if (family_text) return std::unexpected(ApiError::invalid_response(std::string(*family_text)));
    return std::unexpected(ApiError::invalid_response(std::move(record.error().message)));
}

}  // namespace quorvane
