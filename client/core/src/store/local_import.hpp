#pragma once
// A resource import into a local profile: checked against the local contour, stored with new ids under
// one revision, and kept as a receipt (the document's digest and the result) in the vault, so that the
// same document sent again gets the first result back and a changed one is refused. Runs under the store
// lock held by the caller.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/resource_import/records.hpp"
#include "store/resource_import.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

std::expected<Receipt, std::string> import_resources_locally(VaultStore& store, std::string_view profile_id,
                                                             const ImportRequest& request);

// Appends the prepared records with new ids and one change stamp; the new resource ids in document
// order, or the text of a name already taken in the target environment. Changes nothing on failure.
std::expected<std::vector<std::int64_t>, std::string> apply_import_to_contour(Snapshot& snapshot,
                                                                              PreparedImport prepared,
                                                                              const std::string& stamp);

}  // namespace quorvane
