#pragma once
// The vault's payload: the connection profiles, the cached store (contour) of each profile, the personal
// accounts and the receipts of local imports, with their JSON forms.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/receipts.hpp"
#include "records/snapshot.hpp"
#include "vault/copy_on_write.hpp"
#include "vault/vault_error.hpp"

namespace quorvane {

enum class ProfileKind { remote, local };

struct Profile {
    std::string id;
    std::string name;
    std::string server_url;                  // empty for the local profile
    std::string username;                    // "local" for the local profile
    std::optional<std::string> fingerprint;  // the pinned certificate fingerprint
    std::optional<std::string> token;        // the bearer token of the current sign-in
    std::optional<std::string> password;     // the saved password for signing in again
    ProfileKind kind = ProfileKind::remote;
    bool operator==(const Profile&) const = default;
};

struct Contour {
    std::int64_t revision = 0;
    Snapshot snapshot;
    std::optional<std::string> fingerprint;  // the one the snapshot was fetched under
    std::string fetched_at;
    std::string checked_at;
    bool operator==(const Contour&) const = default;
};

struct PersonalAccount {
    std::int64_t id = 0;
    std::string profile_id;
    std::int64_t resource_id = 0;
    std::string name;
    std::string username;
    std::string password;
    std::string otp_secret;
    std::string expires_at;
    std::optional<std::int64_t> password_period_days;
    std::string created_at;
    std::string updated_at;
    bool operator==(const PersonalAccount&) const = default;
};

struct VaultData {
    // Key: profile id, ":", operation id. Value: a stored LocalReceipt, held as read and not examined.
    std::map<std::string, json::JsonValue> resource_import_receipts;
    bool sharing_cache_migrated = false;
    std::vector<Profile> profiles;
    // By profile id; each shared with the committed versions of the store that hold it unchanged.
    std::map<std::string, CopyOnWrite<Contour>> contours;
    CopyOnWrite<std::vector<PersonalAccount>> personal_accounts;  // shared as the contours are
    bool operator==(const VaultData&) const = default;
};

// The payload allows more nesting than outside inputs (127), so that a snapshot accepted from a node,
// which sits three levels deeper inside the payload, always reads back.
inline constexpr std::size_t vault_payload_max_depth = 256;

bool profile_is_local(const Profile& profile);

// Compact JSON text, members in declaration order. Text that would not read back (a stored text that is
// not well-formed UTF-8) is refused as corrupt data rather than written. `expected_size` (the size of the
// last payload, say) is reserved first, with some room to grow.
std::expected<std::string, VaultError> serialize_vault_data(const VaultData& data, std::size_t expected_size = 0);

// Exactly one VaultData with only white space around it; nothing partial on failure.
std::expected<VaultData, json::JsonError> read_vault_data(std::string_view text);

json::JsonValue personal_account_to_value(const PersonalAccount& account);
json::JsonValue profile_kind_to_value(ProfileKind kind);

// A stored receipt read back when a local import is replayed; the stored value is left as it is.
std::expected<Receipt, json::JsonError> receipt_from_json_value(const json::JsonValue& value);
std::expected<LocalReceipt, json::JsonError> local_receipt_from_json_value(const json::JsonValue& value);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Enum<ProfileKind> {
    static constexpr std::array<std::string_view, 2> names = {"remote", "local"};
};

template <>
struct Record<Profile> {
    static constexpr std::string_view name = "Profile";
    static constexpr auto members = std::tuple{
        field<&Profile::id>("id"),
        field<&Profile::name>("name"),
        field<&Profile::server_url>("server_url"),
        field<&Profile::username>("username"),
        field<&Profile::fingerprint>("fingerprint"),
        field<&Profile::token>("token", Absent::fallback),
        field<&Profile::password>("password", Absent::fallback),
        field<&Profile::kind>("kind", Absent::fallback),
    };
};

template <>
struct Record<Contour> {
    static constexpr std::string_view name = "Contour";
    static constexpr auto members = std::tuple{
        field<&Contour::revision>("revision"),
        field<&Contour::snapshot>("snapshot"),
        field<&Contour::fingerprint>("fingerprint"),
        field<&Contour::fetched_at>("fetched_at"),
        field<&Contour::checked_at>("checked_at", Absent::fallback),
    };
};

template <>
struct Record<PersonalAccount> {
    static constexpr std::string_view name = "PersonalAccount";
    static constexpr auto members = std::tuple{
        field<&PersonalAccount::id>("id"),
        field<&PersonalAccount::profile_id>("profile_id"),
        field<&PersonalAccount::resource_id>("resource_id"),
        field<&PersonalAccount::name>("name"),
        field<&PersonalAccount::username>("username"),
        field<&PersonalAccount::password>("password"),
        field<&PersonalAccount::otp_secret>("otp_secret", Absent::fallback),
        field<&PersonalAccount::expires_at>("expires_at", Absent::fallback),
        field<&PersonalAccount::password_period_days>("password_period_days", Absent::fallback),
        field<&PersonalAccount::created_at>("created_at"),
        field<&PersonalAccount::updated_at>("updated_at"),
    };
};

template <>
struct Record<VaultData> {
    static constexpr std::string_view name = "VaultData";
    static constexpr auto members = std::tuple{
        field<&VaultData::resource_import_receipts>("resource_import_receipts", Absent::fallback),
        field<&VaultData::sharing_cache_migrated>("sharing_cache_migrated", Absent::fallback),
        field<&VaultData::profiles>("profiles"),
        field<&VaultData::contours>("contours"),
        field<&VaultData::personal_accounts>("personal_accounts", Absent::fallback),
    };
};

}  // namespace quorvane::json
