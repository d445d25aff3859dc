/*
 * Runs the refresh and the removal of a resource's certificate record to their end: each command
 * builds the store's task and hands it to run_command_task, which gives back a JSON value or an
 * error text.
 */
#include "commands/cert_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

CommandResult refresh_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                  std::int64_t resource_id, const CertificateLimits& limits) {
    return run_command_task(refresh_resource_certificate(state, profile_id, resource_id, limits));
}

CommandResult delete_certificate(const SharedVaultStore& state, const std::string& profile_id, std::int64_t resource_id,
                                 const SessionLimits& limits) {
    return run_command_task(delete_resource_certificate(state, profile_id, resource_id, limits));
}

}  // namespace quorvane
