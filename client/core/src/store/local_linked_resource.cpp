/*
 * Creates a resource and one entry under it in a single edit of the local contour. Names and
 * fields are checked first, without the store; then the edit adds the resource and uses its new id
 * to add the entry. Both results are returned as copies once the frame has succeeded.
 */
#include "store/local_linked_resource.hpp"

#include "common/clock.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/local_entries.hpp"

namespace quorvane {

std::expected<LinkedResource, StoreError> save_local_linked_resource(VaultStore& store, std::string_view profile_id,
                                                                     const ResourceFields& resource,
                                                                     const EntryFields& link) {
    // The name rules of both records before the frame, as each save alone checks them.
    auto resource_name = validate_item_name(resource.name);
    if (!resource_name) return std::unexpected(StoreError::invalid(std::move(resource_name.error())));
    auto entry_name = check_entry_fields(link);
    if (!entry_name) return std::unexpected(std::move(entry_name.error()));
    const std::string stamp = now_timestamp(store.services.clock);
    LinkedResource saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        // The resource must go in first: add_new_entry looks up the owning resource in this same
        // snapshot and would answer "not found" without it.
        auto created = add_new_resource(contour.snapshot, resource, *resource_name, stamp);
        if (!created) return std::unexpected(std::move(created.error()));
        auto linked = add_new_entry(contour.snapshot, created->id, link, *entry_name, stamp, store.services.clock);
        // At this point the snapshot already holds the new resource. Returning the error is what
        // makes the frame refuse the whole edit, so it must not be swallowed.
        if (!linked) return std::unexpected(std::move(linked.error()));
        saved = LinkedResource{std::move(*created), std::move(*linked)};
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

}  // namespace quorvane
