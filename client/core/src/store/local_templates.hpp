#pragma once
// The templates of a local profile's contour. Built-in templates keep their name and schema (only their
// instructions change) and cannot be deleted; a custom one's removal takes the resources built on it along,
// with everything that hangs on them. Run under the store lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "records/templates.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// The name rule, then the schema rule, both before the frame's checks. A new template is custom, with the
// next id of the whole list and the slug "custom-" and 8 lower-case hex digits of 4 random bytes.
std::expected<Template, StoreError> save_local_template(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> template_id, std::string_view name,
                                                        json::JsonValue schema, std::string instructions);

std::expected<void, StoreError> delete_local_template(VaultStore& store, std::string_view profile_id,
                                                      std::int64_t template_id);

}  // namespace quorvane
