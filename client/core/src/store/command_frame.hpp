#pragma once
// The steps every store command starts with: taking the one store lock, requiring an unlocked store, and
// finding the profile the command works on. The store lock is never held across a wait for the network:
// a remote command copies what it needs, releases the lock, awaits the node, and locks again to write.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/poisonable_mutex.hpp"
#include "json/json_value.hpp"
#include "store/store_error.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// The outcome of a command: a JSON value, or one error text.
using CommandResult = std::expected<json::JsonValue, std::string>;

using StoreGuard = SharedStore::Guard;
using StoreReadGuard = SharedStore::Reading;

// Waits for the store lock. A lock broken by a holder that failed inside stays broken for the rest of the
// process: "vault is busy: poisoned lock: another task failed inside".
std::expected<StoreGuard, std::string> lock_store(const SharedVaultStore& state);
// The same for a user that only reads: the committed version, at once.
std::expected<StoreReadGuard, std::string> read_store(const SharedVaultStore& state);

// Why the shared store cannot be used now: its lock is broken (with the lock's text), or it holds no key.
// The page's commands and the browser bridge each give these their own texts and statuses.
struct StoreAccessError {
    enum class Kind { busy, locked };
    Kind kind = Kind::busy;
    std::string lock_text;
    // "vault is busy: …" or "vault is locked": the commands' texts.
    std::string text() const;
};

// The store lock of a user that needs the vault unlocked.
std::expected<StoreGuard, StoreAccessError> lock_unlocked_store(const SharedVaultStore& state);
// The same for a user that only reads: the committed version, at once.
std::expected<StoreReadGuard, StoreAccessError> read_unlocked_store(const SharedVaultStore& state);

// "vault is locked" while the store holds no key.
std::expected<void, VaultError> ensure_unlocked(const VaultStore& store);

// A copy of the first profile with the id, or "profile {id} not found".
std::expected<Profile, VaultError> require_profile(const VaultStore& store, std::string_view profile_id);

// The first stored profile with the id, for a change in place; null when none bears it.
Profile* stored_profile(VaultStore& store, std::string_view profile_id);

// True only for a local profile; false for a remote one and for an id no profile bears (such a command
// takes the remote road and fails there with "profile {id} not found").
bool is_local_profile(const VaultStore& store, std::string_view profile_id);

std::optional<std::int64_t> contour_revision(const VaultStore& store, std::string_view profile_id);

// Takes the lock, requires an unlocked store, and runs `body` on the store under the lock; the body answers
// a std::expected whose error is a text (a CommandResult, or a value the command uses further).
template <class Body>
auto with_unlocked_store(const SharedVaultStore& state, Body&& body) {
    using Result = decltype(body(std::declval<VaultStore&>()));
    auto guard = lock_unlocked_store(state);
    if (!guard) return Result(std::unexpect, guard.error().text());
    return body(**guard);
}

// with_unlocked_store for a body that only reads the store (const VaultStore&).
template <class Body>
auto read_with_unlocked_store(const SharedVaultStore& state, Body&& body) {
    using Result = decltype(body(std::declval<const VaultStore&>()));
    auto reading = read_unlocked_store(state);
    if (!reading) return Result(std::unexpect, reading.error().text());
    return body(**reading);
}

// A command's failure from an error of the store, the vault or the node: its text.
template <class Error>
std::unexpected<std::string> fail_with(const Error& error) {
    return std::unexpected(error.text());
}

}  // namespace quorvane
