/*
 * Turns the catalogue copy task into a plain blocking call that returns its result.
 */
#include "commands/catalog_copy_cmds.hpp"

#include "store/remote_session.hpp"

namespace quorvane {

CommandResult copy_catalog(const SharedVaultStore& state, const CopyRequest& request, const CopyLimits& limits) {
    return run_command_task(copy_catalog_part(state, request, limits));
}

}  // namespace quorvane
