#pragma once
// One-time-code generators: created and deleted on the node, codes computed from the cache.

#include <cstdint>
#include <string>

#include "store/authenticators.hpp"

namespace quorvane {

// {"now", "records"} of the profile's cached authenticators at the store's clock.
CommandResult list_authenticator_codes(const SharedVaultStore& state, const std::string& profile_id);
CommandResult save_authenticator(const SharedVaultStore& state, const std::string& profile_id,
                                 const NewAuthenticator& input, const SiteLimits& limits = {});
CommandResult delete_authenticator(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                                   const SiteLimits& limits = {});

}  // namespace quorvane
