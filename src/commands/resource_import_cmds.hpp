#pragma once
// Importing many resources with their accounts from one JSON document the page prepares.

#include <string>

#include "store/resource_import.hpp"

namespace quorvane {

// The receipt (with "cache_synced" on a remote profile); "INVALID_IMPORT: …" refuses the document itself.
CommandResult import_resources(const SharedVaultStore& state, const std::string& profile_id,
                               const std::string& request_json, const ImportLimits& limits = {});

}  // namespace quorvane
