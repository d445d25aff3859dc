#pragma once
// What the bridge's request bodies share: the kind of a cached credential, and the reading of a body into
// its request record with the rejections the extension sees (400 for a syntax fault, 422 for a body that
// does not fit the record). The records themselves belong to the modules of their routes.
//
//   auto request = read_request_body<LookupRequest>(R"({"origin":5})");
//   // 422 "Failed to deserialize the JSON body into the target type: origin: invalid type: integer `5`,
//   //      expected a string at line 1 column 11"

#include <array>
#include <expected>
#include <string_view>
#include <utility>

#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

enum class RecordKind { entry, personal, site };

std::string_view record_kind_name(RecordKind kind);

// The rejection for a body that did not read: the path to the faulty value (when inside a member), the
// reader's message and its place, under the prefix of its class.
HttpAnswer json_rejection(const json::JsonError& error);

template <class T>
std::expected<T, HttpAnswer> read_request_body(std::string_view body) {
    auto record = json::read_text<T>(body);
    if (!record) return std::unexpected(json_rejection(record.error()));
    return std::move(*record);
}

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Enum<RecordKind> {
    static constexpr std::array<std::string_view, 3> names = {"entry", "personal", "site"};
};

}  // namespace quorvane::json
