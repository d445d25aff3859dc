#pragma once
// The lookup's copy of the store: what the page lookup and the record listing read of it, with no secret.

#include "vault/vault_payload.hpp"

namespace quorvane {

// What the lookup and the listing read of the store: no secret, no token, resource data only as its
// addresses.
VaultData lookup_copy(const VaultData& data);

}  // namespace quorvane
