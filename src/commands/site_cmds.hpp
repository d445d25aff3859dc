/*
 * Declares the commands for listing, reading, editing, transferring and deleting personal sites,
 * each returning a CommandResult. Limits come last and default to a value-initialised SiteLimits.
 */
#pragma once
// The user's personal sites on a remote profile's node.

#include <cstdint>
#include <string>

#include "store/personal_sites.hpp"

namespace quorvane {

// The offset is unsigned and has no default, so a caller starting at the beginning passes 0.
CommandResult list_sites(const SharedVaultStore& state, const std::string& profile_id, std::uint64_t offset,
                         const SiteLimits& limits = {});
// Credentials are asked for one site at a time, by its id.
CommandResult site_credentials(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                               const SiteLimits& limits = {});
CommandResult update_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                          const EditSite& input, const SiteLimits& limits = {});
CommandResult transfer_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                            const TransferSite& input, const SiteLimits& limits = {});
CommandResult delete_site(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                          const SiteLimits& limits = {});

}  // namespace quorvane
