#pragma once
// Saving a resource and an environment's details. Local: the resource's update time must be the stored one
// and its environment given, then the contour's rules; remote: the arguments as received to the node.

#include <cstdint>
#include <optional>
#include <string>

#include "store/command_frame.hpp"
#include "store/local_resources.hpp"
#include "store/local_tree.hpp"
#include "sync/session.hpp"

namespace quorvane {

// `fields.environment_id` is not read: the environment comes as `environment_id`. Local: the saved
// resource's ten members. Remote: the node's reply with "cache_synced".
CommandResult save_resource(const SharedVaultStore& state, const std::string& profile_id,
                            std::optional<std::int64_t> resource_id, std::optional<std::string> expected_updated_at,
                            std::optional<std::int64_t> environment_id, ResourceFields fields,
                            const SessionLimits& limits = {});

// Local: {"changed": true, "revision": …}. Remote: {"cache_synced": …, "saved": true}.
CommandResult save_environment(const SharedVaultStore& state, const std::string& profile_id,
                               std::int64_t environment_id, const std::string& name, EnvironmentDetails details,
                               const SessionLimits& limits = {});

}  // namespace quorvane
