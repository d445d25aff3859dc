#pragma once
// The personal accounts of the vault: logins the user keeps on this machine only, each tied to a
// profile and to a resource of that profile's contour, never sent to a node. Every operation runs
// under the store lock held by the caller; a change is saved at once, and a failed save puts the
// list back as it was, so that memory and file agree and a retry cannot apply the change twice.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/account_fields.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// Copies of the profile's accounts in list order; "vault is locked" on a locked store.
std::expected<std::vector<PersonalAccount>, VaultError> list_personal_account_records(const VaultStore& store,
                                                                                      std::string_view profile_id);

// Creates an account (no account id) or updates the profile's account with that id, after the field
// rules and the checks that the profile's contour holds the resource. On update an empty password
// or one-time secret keeps the stored one. Answers a copy of the saved account.
std::expected<PersonalAccount, StoreError> upsert_personal_account(VaultStore& store, std::string_view profile_id,
                                                                   std::optional<std::int64_t> account_id,
                                                                   const PersonalAccountFields& fields);

// Removes every account of the profile with the id.
std::expected<void, StoreError> delete_personal_account_record(VaultStore& store, std::string_view profile_id,
                                                               std::int64_t account_id);

}  // namespace quorvane
