/*
 * Saves and deletes items of the generated password history by running the store's tasks to their
 * end and returning their results.
 */
#include "commands/generated_password_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

CommandResult save_generated_passwords(const SharedVaultStore& state, const std::string& profile_id,
                                       const std::vector<std::string>& passwords,
                                       const std::optional<std::string>& comment,
                                       const GeneratedPasswordLimits& limits) {
    // The passwords and the comment travel as one argument; an absent comment stays an absent
    // optional here and does not become an empty text.
    return run_command_task(save_generated_password_history(state, profile_id, {passwords, comment}, limits));
}

CommandResult delete_generated_password(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                                        const GeneratedPasswordLimits& limits) {
    return run_command_task(delete_generated_password_history_item(state, profile_id, id, limits));
}

}  // namespace quorvane
