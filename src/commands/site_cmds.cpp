/*
 * Runs each personal site operation to its result. The functions only forward: the store function
 * builds a task from the same arguments, and run_command_task turns it into a CommandResult.
 * Checks and error texts therefore belong to the store functions or the runner, not here.
 */
#include "commands/site_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

// The offset goes through unchanged, with no range check at this level.
CommandResult list_sites(const SharedVaultStore& state, const std::string& profile_id, std::uint64_t offset,
                         const SiteLimits& limits) {
    return run_command_task(list_personal_sites(state, profile_id, offset, limits));
}

CommandResult site_credentials(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                               const SiteLimits& limits) {
    return run_command_task(personal_site_credentials(state, profile_id, id, limits));
}

// `input` is forwarded by reference without being inspected, so an edit's rules are not applied
// here.
CommandResult update_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                          const EditSite& input, const SiteLimits& limits) {
    return run_command_task(update_personal_site(state, profile_id, id, input, limits));
}

// Differs from update_site in its input type and in the task it starts.
CommandResult transfer_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                            const TransferSite& input, const SiteLimits& limits) {
    return run_command_task(transfer_personal_site(state, profile_id, id, input, limits));
}

CommandResult delete_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                          const SiteLimits& limits) {
    return run_command_task(delete_personal_site(state, profile_id, id, limits));
}

}  // namespace quorvane
