#pragma once
// The resources of a local profile's contour: saving one against its environment, folder and template's
// schema; removing one with everything that hangs on it; adding a web page's origin to its addresses (the
// browser bridge's request). Each is one edit of the local frame: a refused edit or a failed save leaves
// memory and file as they were, personal accounts included. Run under the store lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "records/resources.hpp"
#include "store/record_lists.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

struct ResourceFields {
    std::int64_t environment_id = 0;
    std::string name;
    std::int64_t template_id = 0;
    std::optional<std::int64_t> folder_id;
    bool is_auth_source = false;
    json::JsonValue data;
    std::string icon_b64;
};

// The name rule first (before the frame's checks); then environment, folder of that environment, template,
// the data against the template's schema, and for a new resource a name free in its environment. A change
// may move the resource to another environment and out of its folder. Answers a copy of the saved resource.
std::expected<Resource, StoreError> save_local_resource(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> resource_id,
                                                        const ResourceFields& fields);

// Inside an edit of the contour: the checks of a new resource whose name passed the name rule (`name` is
// the trimmed one), and the resource added to the snapshot with the next id. Answers a copy.
std::expected<Resource, StoreError> add_new_resource(Snapshot& snapshot, const ResourceFields& fields,
                                                     const std::string& name, const std::string& stamp);

// One edit and one save: the resource, its entries and certificate records, this profile's personal
// accounts of it, and every entry's reference to it as an authorisation source (set to none).
std::expected<void, StoreError> delete_local_resource(VaultStore& store, std::string_view profile_id,
                                                      std::int64_t resource_id);

// False when one of the resource's "url" lines has the page's origin already (nothing is written); true
// when the origin was added and the vault saved. "Нужен HTTP(S) origin"; "Поле URL ресурса повреждено" for
// a "url" member that is no text and for data that is neither an object nor null.
std::expected<bool, StoreError> add_local_resource_url(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t resource_id, std::string_view page);
// What add_local_resource_url would answer before it edits anything, under a reading lock: false or the
// refusal as it would answer them, true when it would add the origin.
std::expected<bool, StoreError> local_resource_url_missing(const VaultStore& store, std::string_view profile_id,
                                                           std::int64_t resource_id, std::string_view page);

// The removal every cascade shares: the resources with the ids, their entries and certificate records,
// the accounts of `profile_id` on them; references to them as an authorisation source cleared.
void remove_resources(Snapshot& snapshot, std::vector<PersonalAccount>& accounts, std::string_view profile_id,
                      const RecordIds& resource_ids);

// The local road of save_resource: an update's expected update time must equal the stored one (both
// absent counts as equal) — "Данные изменились. Обновите форму перед сохранением." —, and the environment
// must be given ("environment_id is required").
std::expected<Resource, StoreError> save_local_resource_form(VaultStore& store, std::string_view profile_id,
                                                             std::optional<std::int64_t> resource_id,
                                                             const std::optional<std::string>& expected_updated_at,
                                                             std::optional<std::int64_t> environment_id,
                                                             ResourceFields fields);

}  // namespace quorvane
