#pragma once
// The team members (contact cards) of a project.

#include <cstdint>
#include <optional>
#include <string>

#include "store/command_frame.hpp"
#include "store/local_members.hpp"
#include "sync/session.hpp"

namespace quorvane {

// Local: {"changed": true, "revision": …}. Remote: the node's reply with "cache_synced".
CommandResult save_member(const SharedVaultStore& state, const std::string& profile_id,
                          std::optional<std::int64_t> member_id, std::int64_t project_id, MemberFields fields,
                          const SessionLimits& limits = {});
// Local: {"changed": true, "revision": …}. Remote: {"cache_synced": …, "saved": true}.
CommandResult delete_member(const SharedVaultStore& state, const std::string& profile_id, std::int64_t member_id,
                            const SessionLimits& limits = {});

}  // namespace quorvane
