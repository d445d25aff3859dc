#pragma once
// The four vault commands. Each takes the store lock, acts, and answers the vault's status as a JSON
// value (members in name order), or one error text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record_mapping.hpp"
#include "store/command_frame.hpp"
#include "vault/vault_payload.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// A profile without its token and saved password.
struct ProfileSummary {
    std::string id;
    std::string name;
    std::string server_url;
    std::string username;
    std::optional<std::string> fingerprint;
    ProfileKind kind = ProfileKind::remote;
};

// A contour without its snapshot.
struct ContourSummary {
    std::string profile_id;
    std::int64_t revision = 0;
    std::string fetched_at;
    std::string checked_at;
};

struct VaultStatus {
    bool locked = true;
    bool first_run = false;                // only when the vault file does not exist
    std::vector<ProfileSummary> profiles;  // in the store's order
    std::vector<ContourSummary> contours;  // by profile id
};

ProfileSummary to_profile_summary(const Profile& profile);
VaultStatus build_vault_status(const VaultStore& store);

CommandResult vault_status(const SharedVaultStore& state);
// The passphrase is wiped when the command ends, on every path.
CommandResult unlock_vault(const SharedVaultStore& state, std::string passphrase);
// Unlocks nothing: answers the status.
CommandResult try_auto_unlock(const SharedVaultStore& state);
CommandResult lock_vault(const SharedVaultStore& state);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<ProfileSummary> {
    static constexpr std::string_view name = "ProfileSummary";
    static constexpr auto members = std::tuple{
        field<&ProfileSummary::id>("id"),
        field<&ProfileSummary::name>("name"),
        field<&ProfileSummary::server_url>("server_url"),
        field<&ProfileSummary::username>("username"),
        field<&ProfileSummary::fingerprint>("fingerprint"),
        field<&ProfileSummary::kind>("kind"),
    };
};

template <>
struct Record<ContourSummary> {
    static constexpr std::string_view name = "ContourSummary";
    static constexpr auto members = std::tuple{
        field<&ContourSummary::profile_id>("profile_id"),
        field<&ContourSummary::revision>("revision"),
        field<&ContourSummary::fetched_at>("fetched_at"),
        field<&ContourSummary::checked_at>("checked_at"),
    };
};

template <>
struct Record<VaultStatus> {
    static constexpr std::string_view name = "VaultStatus";
    static constexpr auto members = std::tuple{
        field<&VaultStatus::locked>("locked"),
        field<&VaultStatus::first_run>("first_run"),
        field<&VaultStatus::profiles>("profiles"),
        field<&VaultStatus::contours>("contours"),
    };
};

}  // namespace quorvane::json
