/*
 * Saves resources and environment details, either in the store or through the node. Each command
 * gives write_local_or_remote one handler for each side. The handlers capture the arguments by
 * reference, so they must not be kept or run after the command returns.
 */
#include "commands/resource_cmds.hpp"

#include "json/record_mapping.hpp"
#include "store/local_or_remote.hpp"

namespace quorvane {

CommandResult save_resource(const SharedVaultStore& state, const std::string& profile_id,
                            std::optional<std::int64_t> resource_id, std::optional<std::string> expected_updated_at,
                            std::optional<std::int64_t> environment_id, ResourceFields fields,
                            const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        // A local save answers the stored record.
        [&](VaultStore& store) -> CommandResult {
            auto saved =
                save_local_resource_form(store, profile_id, resource_id, expected_updated_at, environment_id, fields);
            if (!saved) return fail_with(saved.error());
            return json::write_value(*saved);
        },
        [&](const ApiSession& session) {
            // Both sides get the same optional values unchanged, so an absent id or update time is
            // still absent when the store or the sending function deals with it.
            return send_resource_save(session, resource_id, expected_updated_at, environment_id, fields);
        });
}

CommandResult save_environment(const SharedVaultStore& state, const std::string& profile_id,
                               std::int64_t environment_id, const std::string& name, EnvironmentDetails details,
                               const SessionLimits& limits) {
    return write_local_or_remote(
        state, profile_id, limits,
        [&](VaultStore& store) {
            // Here the page gets a notice of the change and not the saved record, so the helper
            // takes the store and profile id along with the outcome of the save.
            return local_edit_answer(store, profile_id,
                                     save_local_environment_details(store, profile_id, environment_id, name, details));
        },
        [&](const ApiSession& session) { return send_environment_details(session, environment_id, name, details); });
}

}  // namespace quorvane
