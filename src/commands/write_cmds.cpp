#include "commands/write_cmds.hpp"

#include "store/local_contour.hpp"
#include "store/remote_session.hpp"
#include "store/remote_writes.hpp"

namespace quorvane {

CommandResult save_tree_item(const SharedVaultStore& state, const std::string& profile_id, TreeItemSave request,
                             const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto saved = save_local_tree_item(store, profile_id, request); !saved) return fail_with(saved.error());
        return local_write_result(store, profile_id);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(state, profile_id, limits, [request = std::move(request)](const ApiSession& session) {
        return send_tree_save(session, request);
    }));
}

CommandResult delete_tree_item(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                               std::int64_t item_id, const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto deleted = delete_local_tree_item(store, profile_id, kind, item_id); !deleted) {
            return fail_with(deleted.error());
        }
        return json::JsonValue{{"deleted", true}};
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(state, profile_id, limits, [kind, item_id](const ApiSession& session) {
        return send_tree_delete(session, kind, item_id);
    }));
}

}  // namespace quorvane
