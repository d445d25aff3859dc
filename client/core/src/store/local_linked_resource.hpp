#pragma once
// A web page recorded in a local profile's contour as a resource of its own whose credentials come from an
// authorization source: the new resource and its one link entry are one edit of the local frame, checked
// by the rules of a resource save and of an entry save, with one revision step and one save. A refusal of
// either record, or a failed save, leaves memory and file as they were. Runs under the store lock held by
// the caller.

#include <expected>
#include <string_view>

#include "records/account_fields.hpp"
#include "records/entries.hpp"
#include "records/resources.hpp"
#include "store/local_resources.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

struct LinkedResource {
    Resource resource;
    Entry entry;
};

// The resource made from `resource` (a new id, its name trimmed) and, under it, the entry made from `link`;
// both carry the same stamp. Resource rules come first, then the entry's.
std::expected<LinkedResource, StoreError> save_local_linked_resource(VaultStore& store, std::string_view profile_id,
                                                                     const ResourceFields& resource,
                                                                     const EntryFields& link);

}  // namespace quorvane
