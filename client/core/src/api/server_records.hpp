#pragma once
// Reading a node's reply, already parsed into one JSON value, as a record.
//
//   auto secret = read_reply<EntrySecret>(reply);   // ApiError::InvalidResponse "missing field `note`"
//
// Records follow their member tables (json/record_mapping.hpp): object form in name order, array form in
// declaration order, the first fault reported with the reader's own message and no place in a text.

#include <expected>

#include "json/record_mapping.hpp"
#include "api/api_error.hpp"

namespace quorvane {

// The reply read as T; a value that does not fit is ApiError::InvalidResponse with the reader's message.
template <class T>
std::expected<T, ApiError> read_reply(const json::JsonValue& reply) {
    auto record = json::read_value<T>(reply);
    if (!record) return std::unexpected(ApiError::invalid_response(std::move(record.error().message)));
    return std::move(*record);
}

}  // namespace quorvane
