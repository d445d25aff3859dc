#pragma once
// The user's history of generated passwords on a remote profile's node.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/generated_password_history.hpp"

namespace quorvane {

// {"cache_synced": …, "saved": true}; the comment is sent as null when absent.
CommandResult save_generated_passwords(const SharedVaultStore& state, const std::string& profile_id,
                                       const std::vector<std::string>& passwords,
                                       const std::optional<std::string>& comment,
                                       const GeneratedPasswordLimits& limits = {});
CommandResult delete_generated_password(const SharedVaultStore& state, const std::string& profile_id, std::int64_t id,
                                        const GeneratedPasswordLimits& limits = {});

}  // namespace quorvane
