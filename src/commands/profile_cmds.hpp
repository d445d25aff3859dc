#pragma once
// The profile commands: add a node's profile by signing in, synchronise, sign in again, rename, remove,
// create the one local profile, and read a profile's cached tree. Each answers a JSON value or one text.

#include <optional>
#include <string>

#include "commands/command_frame.hpp"

namespace quorvane {

// null; the name is trimmed and not checked otherwise; "profile {id} not found".
CommandResult rename_profile(const SharedVaultStore& state, const std::string& profile_id, const std::string& name);
// null; the profile, its contour and its import receipts go; no sign-out is sent; an unknown id is no error.
CommandResult remove_profile(const SharedVaultStore& state, const std::string& profile_id);
// The summary of the new local profile, whose contour holds the built-in templates.
CommandResult create_local_profile(const SharedVaultStore& state, const std::string& name);
// The cached snapshot with all its members; "no synced data for profile {id}" without a contour.
CommandResult get_tree(const SharedVaultStore& state, const std::string& profile_id);

}  // namespace quorvane
