#pragma once
// The records of a resource import: the request the page hands over (read from its JSON text, refusing
// members the records do not name, nested at most 128 levels), and the one text form of a request on which
// the digest of a local import rests. That text form is fixed for good, because the vault keeps the digests
// of past imports: one line of compact JSON, members in declaration order, `data`'s objects in byte order
// of their names, and numbers by a writer of its own (100 → 100, 1E2 → 100.0, 0.000001 → 1e-6, 1e16 →
// 1e16), never the JSON writer's.
//
//   auto request = read_import_request(text);    // or "unknown field `x`, expected one of …" with its place
//   std::string digest = import_request_digest(*request);   // 64 lower-case hexadecimal digits

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/receipts.hpp"

namespace quorvane {

struct ImportTarget {
    std::string kind;  // "environment" or "folder" for the import command
    std::int64_t id = 0;
    bool operator==(const ImportTarget&) const = default;
};

struct AccountInput {
    std::optional<std::string> name;
    std::string username;
    std::string password;
    std::string otp_secret;
    std::string expires_at;
    std::optional<std::int64_t> password_period_days;
    std::string note;
    bool operator==(const AccountInput&) const = default;
};

struct ResourceInput {
    std::string name;
    json::JsonValue data;  // any value, null included
    std::vector<AccountInput> accounts;
    bool operator==(const ResourceInput&) const = default;
};

struct ImportRequest {
    std::string operation_id;
    ImportTarget target;
    std::int64_t template_id = 0;
    std::vector<ResourceInput> resources;
    bool operator==(const ImportRequest&) const = default;
};

inline constexpr std::size_t import_request_max_depth = 128;

// Exactly one JSON value with only white space after it; any fault refuses the whole text, with its place.
std::expected<ImportRequest, json::JsonError> read_import_request(std::string_view text);
// The text form behind the digest.
std::string import_request_to_json(const ImportRequest& request);
void append_import_request_json(std::string& out, const ImportRequest& request);
// SHA-256 of the text form as 64 lower-case hexadecimal digits.
std::string import_request_digest(const ImportRequest& request);
// A number of `data` as the text form writes it.
std::string import_float_text(double value);

// JSON values: members in name order, absent ones null, `data` copied.
json::JsonValue import_request_to_value(const ImportRequest& request);
json::JsonValue receipt_to_value(const Receipt& receipt);
json::JsonValue local_receipt_to_value(const LocalReceipt& receipt);
std::expected<Receipt, json::JsonError> read_receipt(const json::JsonValue& value);
std::expected<LocalReceipt, json::JsonError> read_local_receipt(const json::JsonValue& value);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<ImportTarget> {
    static constexpr std::string_view name = "Target";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&ImportTarget::kind>("kind"),
        field<&ImportTarget::id>("id"),
    };
};

template <>
struct Record<AccountInput> {
    static constexpr std::string_view name = "AccountInput";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&AccountInput::name>("name"),  // null or missing in an object; given in the array form
        field<&AccountInput::username>("username"),
        field<&AccountInput::password>("password", Absent::fallback),
        field<&AccountInput::otp_secret>("otp_secret", Absent::fallback),
        field<&AccountInput::expires_at>("expires_at", Absent::fallback),
        field<&AccountInput::password_period_days>("password_period_days"),
        field<&AccountInput::note>("note", Absent::fallback),
    };
};

template <>
struct Record<ResourceInput> {
    static constexpr std::string_view name = "ResourceInput";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&ResourceInput::name>("name"),
        field<&ResourceInput::data>("data"),
        field<&ResourceInput::accounts>("accounts", Absent::fallback),
    };
};

template <>
struct Record<ImportRequest> {
    static constexpr std::string_view name = "ImportRequest";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&ImportRequest::operation_id>("operation_id"),
        field<&ImportRequest::target>("target"),
        field<&ImportRequest::template_id>("template_id"),
        field<&ImportRequest::resources>("resources"),
    };
};

}  // namespace quorvane::json
