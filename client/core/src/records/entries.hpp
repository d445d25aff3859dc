/*
 * Pairs the in-memory shape of an account with the table that ties each of its fields to a JSON
 * member name. Members marked Absent::fallback may be missing from the input; the ids, the name
 * and the two timestamps carry no such mark. The last three members are taken in on reading and
 * left out on writing, so an entry that is read and written back loses them.
 */
#pragma once
// Accounts kept under a resource.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

struct Entry {
    std::int64_t id = 0;
    std::int64_t resource_id = 0;
    std::string name;
    std::string username;
    std::string password;
    std::string otp_secret;  // base32; empty: no one-time codes
    std::string expires_at;  // "%Y-%m-%d"; empty: none
    std::optional<std::int64_t> password_period_days;
    std::string note;
    std::optional<std::int64_t> auth_source_resource_id;
    std::string created_at;
    std::string updated_at;
    // Read but never written: the entry fix-up at load time consumes them.
    std::optional<json::JsonValue> data;
    std::optional<std::string> instructions_md;
    std::optional<std::int64_t> credential_id;
    // Compares the read-only fields too, so an entry that still holds data differs from the same
    // entry after a write and a read.
    bool operator==(const Entry&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<Entry> {
    static constexpr std::string_view name = "Entry";
    // A field added to Entry needs a line here as well, or it counts in comparisons but stays out
    // of the JSON.
    static constexpr auto members = std::tuple{
        field<&Entry::id>("id"),
        field<&Entry::resource_id>("resource_id"),
        field<&Entry::name>("name"),
        field<&Entry::username>("username", Absent::fallback),
        field<&Entry::password>("password", Absent::fallback),
        field<&Entry::otp_secret>("otp_secret", Absent::fallback),
        field<&Entry::expires_at>("expires_at", Absent::fallback),
        field<&Entry::password_period_days>("password_period_days", Absent::fallback),
        field<&Entry::note>("note", Absent::fallback),
        field<&Entry::auth_source_resource_id>("auth_source_resource_id", Absent::fallback),
        field<&Entry::created_at>("created_at"),
        field<&Entry::updated_at>("updated_at"),
        field<&Entry::data>("data", Absent::fallback, Written::never),
        field<&Entry::instructions_md>("instructions_md", Absent::fallback, Written::never),
        field<&Entry::credential_id>("credential_id", Absent::fallback, Written::never),
    };
};

}  // namespace quorvane::json
