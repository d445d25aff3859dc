#include "commands/vault_cmds.hpp"

#include "common/free_memory.hpp"
#include "common/wipe.hpp"

namespace quorvane {
namespace {

// Takes the lock, runs the action, and answers the status built under the same lock.
template <class Action>
CommandResult with_status(const SharedVaultStore& state, Action action) {
    auto guard = lock_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    VaultStore& store = **guard;
    if (auto done = action(store); !done) return std::unexpected(done.error().text());
    return json::write_value(build_vault_status(store));
}

std::expected<void, VaultError> no_action(VaultStore&) { return {}; }

}  // namespace

ProfileSummary to_profile_summary(const Profile& profile) {
    return ProfileSummary{profile.id,       profile.name,        profile.server_url,
                          profile.username, profile.fingerprint, profile.kind};
}

VaultStatus build_vault_status(const VaultStore& store) {
    VaultStatus status;
    for (const auto& [profile_id, contour] : store.data.contours) {
        status.contours.push_back({profile_id, contour->revision, contour->fetched_at, contour->checked_at});
    }
    status.locked = is_vault_locked(store);
    status.first_run = vault_file_missing(store);
    for (const Profile& profile : store.data.profiles) status.profiles.push_back(to_profile_summary(profile));
    return status;
}

// The committed version: the status waits for no writer.
CommandResult vault_status(const SharedVaultStore& state) {
    auto reading = read_store(state);
    if (!reading) return std::unexpected(std::move(reading.error()));
    return json::write_value(build_vault_status(**reading));
}

CommandResult unlock_vault(const SharedVaultStore& state, std::string passphrase) {
    WipeOnExit wipe_passphrase(passphrase);
    auto status = with_status(state, [&](VaultStore& store) { return open_or_create_vault(store, passphrase); });
    // The file's text, its plaintext and the decoder's buffers are freed by now: about the vault's size
    // several times over, which glibc would keep.
    release_free_memory();
    return status;
}

CommandResult try_auto_unlock(const SharedVaultStore& state) { return with_status(state, no_action); }

// A broken store lock answers busy as every command does, and the vault is locked all the same.
CommandResult lock_vault(const SharedVaultStore& state) {
    auto status = with_status(state, [](VaultStore& store) -> std::expected<void, VaultError> {
        lock_vault_store(store);
        return {};
    });
    if (state->is_poisoned()) state->lock_broken_store();
    release_free_memory();  // the decoded vault, freed
    return status;
}

}  // namespace quorvane
