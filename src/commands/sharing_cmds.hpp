/*
 * Declares the sharing commands, which share one shape: the vault store and the profile id come
 * first, then the command's own arguments, and the session limits last. The limits default to a
 * value-initialised SessionLimits, so ordinary callers leave them out. Outcomes and failures both
 * come back in the CommandResult.
 */
#pragma once
// Access teams, share recipients, scope and entry grants, an entry's secret and a resource's private data:
// each one node call with the profile's saved session, answering the node's record, list or null.

#include <cstdint>
#include <optional>
#include <string>

#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The id is an entry's, while the next command takes a resource's; both are std::int64_t, so a
// mix-up compiles.
CommandResult entry_secret(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits = {});
CommandResult resource_private_data(const SharedVaultStore& state, const std::string& profile_id,
                                    std::int64_t resource_id, const SessionLimits& limits = {});
CommandResult entry_grants(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits = {});
// An empty `expires_at` is passed on as absent, which is different from an empty string.
CommandResult put_entry_grant(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                              std::int64_t user_id, const std::optional<std::string>& expires_at,
                              const SessionLimits& limits = {});
// Needs the same entry and user ids that put_entry_grant was given.
CommandResult delete_entry_grant(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                                 std::int64_t user_id, const SessionLimits& limits = {});
CommandResult access_teams(const SharedVaultStore& state, const std::string& profile_id,
                           const SessionLimits& limits = {});
// `team_id` may be empty, so callers must pass std::nullopt explicitly when they have no id; it
// has no default.
CommandResult save_access_team(const SharedVaultStore& state, const std::string& profile_id,
                               std::optional<std::int64_t> team_id, const std::string& name, const std::string& role,
                               const SessionLimits& limits = {});
CommandResult delete_access_team(const SharedVaultStore& state, const std::string& profile_id, std::int64_t team_id,
                                 const SessionLimits& limits = {});
// `include` is true to put the user in the team and false to take the user out.
CommandResult set_access_team_user(const SharedVaultStore& state, const std::string& profile_id, std::int64_t team_id,
                                   std::int64_t user_id, bool include, const SessionLimits& limits = {});
CommandResult share_recipients(const SharedVaultStore& state, const std::string& profile_id,
                               const SessionLimits& limits = {});
// `kind` and `id` together name the scope, and the two commands below take the same pair.
CommandResult scope_grants(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                           std::int64_t id, const SessionLimits& limits = {});
// The recipient is also a kind with an id, placed after the scope's pair; keep this order when
// calling.
CommandResult put_scope_grant(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                              std::int64_t id, const std::string& recipient_kind, std::int64_t recipient_id,
                              const std::optional<std::string>& expires_at, const SessionLimits& limits = {});
// `grant_id` identifies the grant within the scope, so the recipient is not needed.
CommandResult delete_scope_grant(const SharedVaultStore& state, const std::string& profile_id, const std::string& kind,
                                 std::int64_t id, std::int64_t grant_id, const SessionLimits& limits = {});

}  // namespace quorvane
