/*
 * Runs the import of a JSON request into a profile to its end; the request text is passed on
 * unparsed.
 */
#include "commands/resource_import_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

CommandResult import_resources(const SharedVaultStore& state, const std::string& profile_id,
                               const std::string& request_json, const ImportLimits& limits) {
    return run_command_task(import_resource_document(state, profile_id, request_json, limits));
}

}  // namespace quorvane
