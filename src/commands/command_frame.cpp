/*
 * Takes the store lock and checks that the vault is unlocked, giving each failure back as an error
 * value that a command can return at once.
 */
#include "commands/command_frame.hpp"

namespace quorvane {

std::expected<StoreGuard, std::string> lock_store(const SharedVaultStore& state) {
    auto guard = state->lock();
    if (!guard) return std::unexpected("vault is busy: " + std::string(guard.error().text()));
    return std::move(*guard);
}

std::expected<void, VaultError> ensure_unlocked(const VaultStore& store) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    return {};
}

}  // namespace quorvane
