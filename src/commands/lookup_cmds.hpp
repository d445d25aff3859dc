#pragma once
// Search, quick actions and link opening: reading the cached contour, and handing a checked link to the
// desktop. None of them calls a node or changes stored data.

#include <cstdint>
#include <string>

#include "store/command_frame.hpp"
#include "store/link_opening.hpp"

namespace quorvane {

// [{"entry", "path"}] of the cached entries whose name, login or note hold the query.
CommandResult search(const SharedVaultStore& state, const std::string& profile_id, const std::string& query);

// [{"kind", "label", "value"}] that the entry's resource template allows.
CommandResult quick_actions(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id);

// null once the launcher took the checked link.
CommandResult open_url(const std::string& url, const LinkLauncher& launch);

}  // namespace quorvane
