#pragma once
// The steps every store command starts with: taking the one store lock and requiring an unlocked store.

#include <expected>
#include <string>

#include "common/poisonable_mutex.hpp"
#include "json/json_value.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// The outcome of a command: a JSON value, or one error text.
using CommandResult = std::expected<json::JsonValue, std::string>;

using StoreGuard = PoisonableMutex<VaultStore>::Guard;

// Waits for the store lock. A lock broken by a holder that failed inside stays broken for the rest of the
// process: "vault is busy: poisoned lock: another task failed inside".
std::expected<StoreGuard, std::string> lock_store(const SharedVaultStore& state);

// "vault is locked" while the store holds no key.
std::expected<void, VaultError> ensure_unlocked(const VaultStore& store);

}  // namespace quorvane
