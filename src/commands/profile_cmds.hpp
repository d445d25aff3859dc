#pragma once
// The profile commands: add a node's profile by signing in, synchronise, sign in again, rename, remove,
// create the one local profile, and read a profile's cached tree. Each answers a JSON value or one text.

#include <optional>
#include <string>

#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

// Signs in first (pinning an https node's certificate on first use), then stores the new profile; a locked
// store is noticed after the sign-in and nothing is stored. Answers the profile's summary (no token, no
// password).
CommandResult add_profile(const SharedVaultStore& state, std::string server_url, std::string username,
                          std::string password, const std::optional<std::string>& name,
                          const SessionLimits& limits = {});
// A local profile: {"changed": false, "revision": its contour's, 1 without one}, no request. Otherwise the
// synchronisation with the node.
CommandResult sync_profile(const SharedVaultStore& state, const std::string& profile_id,
                           const SessionLimits& limits = {});
// Signs in again with the new password, pinned to the stored fingerprint, and stores the token and the
// password; a fingerprint confirmed while the sign-in was under way stays. Answers the summary.
CommandResult reauth_profile(const SharedVaultStore& state, const std::string& profile_id, std::string password,
                             const SessionLimits& limits = {});

// null; the name is trimmed and not checked otherwise; "profile {id} not found".
CommandResult rename_profile(const SharedVaultStore& state, const std::string& profile_id, const std::string& name);
// null; the profile, its contour and its import receipts go; no sign-out is sent; an unknown id is no error.
CommandResult remove_profile(const SharedVaultStore& state, const std::string& profile_id);
// The summary of the new local profile, whose contour holds the built-in templates.
CommandResult create_local_profile(const SharedVaultStore& state, const std::string& name);
// The cached snapshot with all its members; "no synced data for profile {id}" without a contour.
CommandResult get_tree(const SharedVaultStore& state, const std::string& profile_id);

}  // namespace quorvane
