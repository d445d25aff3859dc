#pragma once
// Recording and removing the certificate facts of a resource's own address.

#include <cstdint>
#include <string>

#include "store/command_frame.hpp"
#include "store/resource_certificates.hpp"

namespace quorvane {

// Local: the stored certificate record; remote: the node's reply with "cache_synced".
CommandResult refresh_certificate(const SharedVaultStore& state, const std::string& profile_id,
                                  std::int64_t resource_id, const CertificateLimits& limits = {});
// Local: {"changed": true, "revision": …}; remote: {"cache_synced": …, "saved": true}.
CommandResult delete_certificate(const SharedVaultStore& state, const std::string& profile_id, std::int64_t resource_id,
                                 const SessionLimits& limits = {});

}  // namespace quorvane
