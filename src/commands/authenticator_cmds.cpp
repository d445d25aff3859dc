/*
 * Answers the authenticator commands: codes are computed from the unlocked store, while saving and
 * deleting run a remote task to its end, so those two block their caller.
 */
#include "commands/authenticator_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

CommandResult list_authenticator_codes(const SharedVaultStore& state, const std::string& profile_id) {
    return read_with_unlocked_store(state, [&](const VaultStore& store) {
        // The clock is read once, so all codes of one answer belong to the same moment.
        return profile_authenticator_codes(store, profile_id, store.services.clock());
    });
}

CommandResult save_authenticator(const SharedVaultStore& state, const std::string& profile_id,
                                 const NewAuthenticator& input, const SiteLimits& limits) {
    return run_command_task(create_authenticator(state, profile_id, input, limits));
}

CommandResult delete_authenticator(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                                   const SiteLimits& limits) {
    return run_command_task(remove_authenticator(state, profile_id, id, limits));
}

}  // namespace quorvane
