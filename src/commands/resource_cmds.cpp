#include "commands/resource_cmds.hpp"

#include "json/record_mapping.hpp"
#include "store/local_contour.hpp"
#include "store/remote_session.hpp"
#include "store/remote_writes.hpp"

namespace quorvane {

CommandResult save_resource(const SharedVaultStore& state, const std::string& profile_id,
                            std::optional<std::int64_t> resource_id, std::optional<std::string> expected_updated_at,
                            std::optional<std::int64_t> environment_id, ResourceFields fields,
                            const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        auto saved = save_local_resource_form(store, profile_id, resource_id, expected_updated_at, environment_id, fields);
        if (!saved) return fail_with(saved.error());
        return json::write_value(*saved);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(
        state, profile_id, limits,
        [resource_id, expected = std::move(expected_updated_at), environment_id, fields = std::move(fields)](const ApiSession& session) {
            return send_resource_save(session, resource_id, expected, environment_id, fields);
        }));
}

CommandResult save_environment(const SharedVaultStore& state, const std::string& profile_id,
                               std::int64_t environment_id, const std::string& name, EnvironmentDetails details,
                               const SessionLimits& limits) {
    auto local = run_if_local(state, profile_id, [&](VaultStore& store) -> CommandResult {
        if (auto saved = save_local_environment_details(store, profile_id, environment_id, name, details); !saved) {
            return fail_with(saved.error());
        }
        return local_write_result(store, profile_id);
    });
    if (!local) return std::unexpected(std::move(local.error()));
    if (*local) return std::move(**local);
    return run_command_task(write_remotely(state, profile_id, limits,
                                           [environment_id, name, details = std::move(details)](const ApiSession& session) {
                                               return send_environment_details(session, environment_id, name, details);
                                           }));
}

}  // namespace quorvane
