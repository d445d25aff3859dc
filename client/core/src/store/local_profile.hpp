#pragma once
// The one local profile: made with its first contour, seeded with the built-in templates. Runs under the
// store lock held by the caller.

#include <expected>
#include <string_view>

#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// Refused while a local profile exists, before the name is checked. The profile and its contour enter
// memory together and the vault is saved once; when that save fails both leave memory again, so a
// profile is never stored without its contour.
std::expected<Profile, StoreError> create_local_profile_record(VaultStore& store, std::string_view name);

}  // namespace quorvane
