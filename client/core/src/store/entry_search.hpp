#pragma once
// Finding entries of a cached contour by their name, login or note, each hit with a readable path
// "environment / resource / entry". Passwords and one-time secrets are never searched.

#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "records/snapshot.hpp"
#include "store/command_frame.hpp"

namespace quorvane {

// The text with every letter put in lower case by the Unicode case mapping (every script); bytes that
// are not UTF-8 stay as they are.
std::string unicode_lower(std::string_view text);

// "{environment} / {resource} / {entry}", "?" for an environment or resource the contour lacks.
std::string search_path(const Snapshot& snapshot, const Entry& entry);

// [{"entry": …, "path": …}] for every entry whose "name username note" holds the lower-cased query, in
// list order; an empty query (after lower-casing) finds nothing. Runs on a locked, unlocked store:
// "no synced data for profile {id}" without a contour.
CommandResult search_entries(const VaultStore& store, std::string_view profile_id, std::string_view query);

}  // namespace quorvane
