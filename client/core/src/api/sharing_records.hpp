#pragma once
// What the node answers about who may reach what: an entry's secret fields and its grants to users, access
// teams, the possible recipients of a share and the scope grants of one object. Read from a reply's parsed
// value (read_reply, api/server_records.hpp); handed to the page as objects with every member, an absent
// optional one as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"

namespace quorvane {

struct EntrySecret {
    std::string password;
    std::string otp_secret;
    std::string note;
    bool operator==(const EntrySecret&) const = default;
};

struct EntryGrant {
    std::int64_t entry_id = 0;
    std::int64_t user_id = 0;
    std::string username;
    std::optional<std::string> expires_at;  // as the node wrote it; never parsed here
    std::optional<std::int64_t> granted_by;
    bool operator==(const EntryGrant&) const = default;
};

// A named group of users with one team role ("observer", "editor", "administrator"; passed through).
struct AccessTeam {
    std::int64_t id = 0;
    std::string name;
    std::string role;
    std::vector<std::int64_t> user_ids;
    bool operator==(const AccessTeam&) const = default;
};

struct ShareRecipient {
    std::string kind;  // "user" or "team"
    std::int64_t id = 0;
    std::string name;
    std::string role;
    bool operator==(const ShareRecipient&) const = default;
};

// One grant of an object ("project", "project_folder", "environment", "folder", "resource", "entry") to a
// user or a team; an inherited grant names the enclosing object it was made on.
struct ScopeGrant {
    std::int64_t id = 0;
    std::string target_kind;
    std::int64_t target_id = 0;
    std::string recipient_kind;
    std::int64_t recipient_id = 0;
    std::string recipient_name;
    std::optional<std::string> expires_at;
    bool inherited = false;
    bool operator==(const ScopeGrant&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<EntrySecret> {
    static constexpr std::string_view name = "EntrySecret";
    static constexpr auto members = std::tuple{
        field<&EntrySecret::password>("password"),
        field<&EntrySecret::otp_secret>("otp_secret"),
        field<&EntrySecret::note>("note"),
    };
};

template <>
struct Record<EntryGrant> {
    static constexpr std::string_view name = "EntryGrant";
    static constexpr auto members = std::tuple{
        field<&EntryGrant::entry_id>("entry_id"),     field<&EntryGrant::user_id>("user_id"),
        field<&EntryGrant::username>("username"),     field<&EntryGrant::expires_at>("expires_at"),
        field<&EntryGrant::granted_by>("granted_by"),
    };
};

template <>
struct Record<AccessTeam> {
    static constexpr std::string_view name = "AccessTeam";
    static constexpr auto members = std::tuple{
        field<&AccessTeam::id>("id"),
        field<&AccessTeam::name>("name"),
        field<&AccessTeam::role>("role"),
        field<&AccessTeam::user_ids>("user_ids"),
    };
};

template <>
struct Record<ShareRecipient> {
    static constexpr std::string_view name = "ShareRecipient";
    static constexpr auto members = std::tuple{
        field<&ShareRecipient::kind>("kind"),
        field<&ShareRecipient::id>("id"),
        field<&ShareRecipient::name>("name"),
        field<&ShareRecipient::role>("role"),
    };
};

template <>
struct Record<ScopeGrant> {
    static constexpr std::string_view name = "ScopeGrant";
    static constexpr auto members = std::tuple{
        field<&ScopeGrant::id>("id"),
        field<&ScopeGrant::target_kind>("target_kind"),
        field<&ScopeGrant::target_id>("target_id"),
        field<&ScopeGrant::recipient_kind>("recipient_kind"),
        field<&ScopeGrant::recipient_id>("recipient_id"),
        field<&ScopeGrant::recipient_name>("recipient_name"),
        field<&ScopeGrant::expires_at>("expires_at"),
        field<&ScopeGrant::inherited>("inherited"),
    };
};

}  // namespace quorvane::json
