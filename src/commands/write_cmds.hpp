#pragma once
// Saving and deleting the items of a profile's tree: projects, project folders, environments, resource
// folders (and, for a delete, resources). Local: the contour's rules under the store lock; remote: one node
// call and the contour refreshed.

#include <cstdint>
#include <string>

#include "store/command_frame.hpp"
#include "store/local_tree.hpp"
#include "sync/session.hpp"

namespace quorvane {

// Local: {"changed": true, "revision": …}. Remote: the node's reply with "cache_synced".
CommandResult save_tree_item(const SharedVaultStore& state, const std::string& profile_id, TreeItemSave request,
                             const SessionLimits& limits = {});

// Local: {"deleted": true}. Remote: {"cache_synced": …, "deleted": true}.
CommandResult delete_tree_item(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                               std::int64_t item_id, const SessionLimits& limits = {});

}  // namespace quorvane
