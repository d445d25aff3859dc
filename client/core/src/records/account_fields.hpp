#pragma once
// The fields of an account as a form sends them, one record from the page's command to the store and to
// the node: the part an entry and a personal account share, and each one's form around it. In JSON they
// carry the node's member names; an entry's form is the body of the node's entry calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

struct AccountFields {
    std::string name;
    std::string username;
    std::string password;
    std::string otp_secret;  // base32; empty: none
    std::string expires_at;  // "%Y-%m-%d"; empty: none
    std::optional<std::int64_t> password_period_days;
};

struct EntryFields {
    AccountFields account;
    std::string note;
    std::optional<std::int64_t> auth_source_resource_id;
};

struct PersonalAccountFields {
    std::int64_t resource_id = 0;
    AccountFields account;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<AccountFields> {
    static constexpr std::string_view name = "AccountFields";
    static constexpr auto members = std::tuple{
        field<&AccountFields::name>("name"),
        field<&AccountFields::username>("username"),
        field<&AccountFields::password>("password"),
        field<&AccountFields::otp_secret>("otp_secret"),
        field<&AccountFields::expires_at>("expires_at"),
        field<&AccountFields::password_period_days>("password_period_days"),
    };
};

template <>
struct Record<EntryFields> {
    static constexpr std::string_view name = "EntryFields";
    static constexpr auto members = std::tuple{
        embed<&EntryFields::account>(),
        field<&EntryFields::note>("note"),
        field<&EntryFields::auth_source_resource_id>("auth_source_resource_id"),
    };
};

}  // namespace quorvane::json
