/*
 * Runs the saving and deleting of members for both kinds of profile. Each command wraps one edit
 * in two lambdas, a store edit and a node call, and leaves the choice between them to
 * write_local_or_remote. Both capture the parameters by reference, so they must not outlive the
 * call.
 */
#include "commands/team_cmds.hpp"

#include "store/local_or_remote.hpp"

namespace quorvane {

CommandResult save_member(const SharedVaultStore& state, const std::string& profile_id,
                          std::optional<std::int64_t> member_id, std::int64_t project_id, MemberFields fields,
                          const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            // The edit is an argument, so it has finished before local_edit_answer starts to build
            // the reply.
            return local_edit_answer(store, profile_id,
                                     save_local_member(store, profile_id, member_id, project_id, fields));
        },
        [&](const ApiSession& session) { return send_member_save(session, member_id, project_id, fields); });
}

CommandResult delete_member(const SharedVaultStore& state, const std::string& profile_id, std::int64_t member_id,
                            const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            return local_edit_answer(store, profile_id, delete_local_member(store, profile_id, member_id));
        },
        [&](const ApiSession& session) { return send_member_delete(session, member_id); });
}

}  // namespace quorvane
