#pragma once
// Copying a part of one remote node's store into another remote node's store.

#include "store/catalog_copy.hpp"

namespace quorvane {

// The destination's receipt with "cache_synced".
CommandResult copy_catalog(const SharedVaultStore& state, const CopyRequest& request, const CopyLimits& limits = {});

}  // namespace quorvane
