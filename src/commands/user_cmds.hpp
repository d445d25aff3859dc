#pragma once
// The node's users (never on a local profile) and the templates of resources (local: the contour's
// rules; remote: the node's).

#include <cstdint>
#include <optional>
#include <string>

#include "json/json_value.hpp"
#include "store/command_frame.hpp"
#include "store/remote_writes.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The cached users in stored order; no node call; "no synced data for profile {id}" without a contour.
CommandResult list_users(const SharedVaultStore& state, const std::string& profile_id);

// Remote only ("управление пользователями недоступно в локальном контуре" locally): {"cache_synced": …,
// "saved": true}.
CommandResult save_user(const SharedVaultStore& state, const std::string& profile_id, UserSave request,
                        const SessionLimits& limits = {});
CommandResult delete_user(const SharedVaultStore& state, const std::string& profile_id, std::int64_t user_id,
                          const SessionLimits& limits = {});

// Local: {"changed": true, "revision": …}. Remote: the node's reply (a save) or {"saved": true} (a
// delete), with "cache_synced".
CommandResult save_template(const SharedVaultStore& state, const std::string& profile_id,
                            std::optional<std::int64_t> template_id, const std::string& name, json::JsonValue schema,
                            const std::string& instructions, const SessionLimits& limits = {});
CommandResult delete_template(const SharedVaultStore& state, const std::string& profile_id, std::int64_t template_id,
                              const SessionLimits& limits = {});

}  // namespace quorvane
