/*
 * Saves and deletes tree items by giving write_local_or_remote a store edit and a node call for
 * the same request. The two commands differ in their local answer: a save goes through
 * local_edit_answer, a delete builds its own small object.
 */
#include "commands/write_cmds.hpp"

#include "store/local_or_remote.hpp"

namespace quorvane {

CommandResult save_tree_item(const SharedVaultStore& state, const std::string& profile_id, TreeItemSave request,
                             const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            return local_edit_answer(store, profile_id, save_local_tree_item(store, profile_id, request));
        },
        [&](const ApiSession& session) { return send_tree_save(session, request); });
}

CommandResult delete_tree_item(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                               std::int64_t item_id, const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        // A local delete answers as the node does, without "cache_synced".
        [&](VaultStore& store) -> CommandResult {
            // The error must be returned before the fixed answer below, which would otherwise
            // report a failed delete as done.
            if (auto deleted = delete_local_tree_item(store, profile_id, kind, item_id); !deleted) {
                return fail_with(deleted.error());
            }
            // Only success is kept from the result, so callers get no new revision here.
            return json::JsonValue{{"deleted", true}};
        },
        [&](const ApiSession& session) { return send_tree_delete(session, kind, item_id); });
}

}  // namespace quorvane
