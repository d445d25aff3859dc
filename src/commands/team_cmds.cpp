#include "commands/team_cmds.hpp"

#include "store/local_contour.hpp"
#include "store/remote_session.hpp"
#include "store/remote_writes.hpp"

namespace quorvane {

CommandResult save_member(const SharedVaultStore& state, const std::string& profile_id,
                          std::optional<std::int64_t> member_id, std::int64_t project_id, MemberFields fields,
                          const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto saved = save_local_member(store, profile_id, member_id, project_id, fields); !saved) {
            return fail_with(saved.error());
        }
        return local_write_result(store, profile_id);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(state, profile_id, limits,
                                           [member_id, project_id, fields = std::move(fields)](const ApiSession& session) {
                                               return send_member_save(session, member_id, project_id, fields);
                                           }));
}

CommandResult delete_member(const SharedVaultStore& state, const std::string& profile_id, std::int64_t member_id,
                            const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto deleted = delete_local_member(store, profile_id, member_id); !deleted) return fail_with(deleted.error());
        return local_write_result(store, profile_id);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(state, profile_id, limits, [member_id](const ApiSession& session) {
        return send_member_delete(session, member_id);
    }));
}

}  // namespace quorvane
