#pragma once
// The address rules a node committed, written into the profile's cached contour when no fresh snapshot
// brought them: the lookup then matches pages by the rules the user just saved.

#include <expected>

#include "json/json_value.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// Why a committed policy is not in the vault; no text reaches the user.
enum class CommittedPolicyFault { unreadable, store_busy, profile_changed, no_contour, not_persisted };

// Reads `policy` as an AutofillPolicy (object or array form); then, under the store lock and once the
// stored profile is still `copy`, replaces every cached policy of the same kind and record id by it at the
// end of the list and saves the vault. A failed save puts the list back, so memory and file stay as they
// were (not_persisted).
std::expected<void, CommittedPolicyFault> store_committed_policy(const SharedVaultStore& state, const Profile& copy,
                                                                 const json::JsonValue& policy);

}  // namespace quorvane
