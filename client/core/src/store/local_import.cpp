/*
 * Imports a prepared set of resources and their entries into a local contour, at most once per
 * operation id. A request whose key already has a receipt is answered from that receipt and never
 * reaches the edit. Otherwise the request is validated against the current snapshot, and one edit
 * gives the records their final ids, appends them and fills the receipt. The receipt is stored
 * outside the contour, so it is handed to the frame as a pair of steps, one to put it in and one
 * to take it out. Errors leave here as plain texts.
 */
#include "store/local_import.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/clock.hpp"
#include "common/text_pattern.hpp"
#include "store/local_contour.hpp"
#include "store/store_command_texts.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

namespace texts = store_command_texts;

// The id is all digits, so the first colon always ends it and a colon in the name cannot make two
// pairs collide: environment 1 with "2:a" gives "1:2:a", environment 12 with "a" gives "12:a".
std::string environment_name_key(std::int64_t environment_id, const std::string& name) {
    return std::to_string(environment_id) + ":" + name;
}

// A repeated attempt: the stored receipt, when it was made from the same document and its resources are
// all still there.
std::expected<Receipt, std::string> repeated_receipt(const VaultStore& store, std::string_view profile_id,
                                                     const json::JsonValue& stored, const std::string& digest) {
    // The tests go from the receipt itself to the store: readable, same digest, contour present,
    // resources present. The first one that fails decides the text. Nothing is written.
    auto kept = read_local_receipt(stored);
    if (!kept) return std::unexpected(std::string(texts::import_receipt_damaged));
    if (kept->digest != digest) return std::unexpected(std::string(texts::import_repeat_changed));
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(std::string(texts::import_no_local_data));
    std::unordered_set<std::int64_t> present;
    for (const Resource& resource : contour->snapshot.resources) present.insert(resource.id);
    // One missing resource is enough to refuse. Only the ids are compared, so a resource renamed
    // since the import still counts as present.
    for (std::int64_t id : kept->receipt.resource_ids) {
        if (!present.contains(id)) return std::unexpected(std::string(texts::import_resource_deleted));
    }
    return kept->receipt;
}

}  // namespace

std::expected<std::vector<std::int64_t>, std::string> apply_import_to_contour(Snapshot& snapshot,
                                                                              PreparedImport prepared,
                                                                              const std::string& stamp) {
    // Holds the names in use before the import, built once so that each imported resource needs a
    // single lookup.
    std::unordered_set<std::string> taken;
    taken.reserve(snapshot.resources.size());
    for (const Resource& resource : snapshot.resources)
        taken.insert(environment_name_key(resource.environment_id, resource.name));
    // Counted from 1 because the number goes into the message: a clash of prepared.resources[0] is
    // reported as 1.
    for (std::size_t n = 1; n <= prepared.resources.size(); ++n) {
        const Resource& resource = prepared.resources[n - 1];
        if (taken.contains(environment_name_key(resource.environment_id, resource.name))) {
            return std::unexpected(fill_text(texts::import_name_taken, {std::to_string(n)}));
        }
    }
    // The next free ids are the store's, with its end-of-range check; the imported records must also fit
    // after them.
    const auto first_resource = next_record_id(snapshot.resources);
    // Both results are tested before they are dereferenced below; the order of the conditions
    // matters.
    const auto first_entry = next_record_id(snapshot.entries);
    // The count is subtracted from the maximum, not added to the id, because the sum itself could
    // overflow. With three resources the highest accepted first id is the maximum minus 3, which
    // gives the last one the maximum minus 1.
    const auto room = std::numeric_limits<std::int64_t>::max();
    if (!first_resource || !first_entry ||
        *first_resource > room - static_cast<std::int64_t>(prepared.resources.size()) ||
        *first_entry > room - static_cast<std::int64_t>(prepared.entries.size())) {
        return std::unexpected(std::string(store_texts::no_free_id));
    }
    // Maps the ids used inside the prepared import to the stored ones, so that entries can follow
    // their resources.
    std::unordered_map<std::int64_t, std::int64_t> new_ids;
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < prepared.resources.size(); ++i) {
        Resource& resource = prepared.resources[i];
        // Ids follow document order without gaps: if the next free id is 41, three resources get
        // 41, 42 and 43.
        const std::int64_t id = *first_resource + static_cast<std::int64_t>(i);
        // The old id must be recorded before the next line overwrites it; entries still refer to
        // it.
        new_ids.emplace(resource.id, id);
        resource.id = id;
        resource.created_at = resource.updated_at = stamp;
        ids.push_back(id);
    }
    for (std::size_t i = 0; i < prepared.entries.size(); ++i) {
        Entry& entry = prepared.entries[i];
        auto resource = new_ids.find(entry.resource_id);
        // An entry that points to no resource of this import stops it. Up to here only `prepared`,
        // this function's own copy, has been altered, so the snapshot is still as it was.
        if (resource == new_ids.end()) return std::unexpected(std::string(texts::import_account_orphan));
        entry.resource_id = resource->second;
        entry.id = *first_entry + static_cast<std::int64_t>(i);
        entry.created_at = entry.updated_at = stamp;
    }
    // The first write to the snapshot. Every refusal is above this point; a check added later
    // belongs there too.
    snapshot.resources.insert(snapshot.resources.end(), std::make_move_iterator(prepared.resources.begin()),
                              std::make_move_iterator(prepared.resources.end()));
    snapshot.entries.insert(snapshot.entries.end(), std::make_move_iterator(prepared.entries.begin()),
                            std::make_move_iterator(prepared.entries.end()));
    return ids;
}

std::expected<Receipt, std::string> import_resources_locally(VaultStore& store, std::string_view profile_id,
                                                             const ImportRequest& request) {
    const Profile* profile = find_profile(store, profile_id);
    // The null test must stay ahead of profile_is_local, which dereferences the pointer.
    if (is_vault_locked(store) || profile == nullptr || !profile_is_local(*profile)) {
        return std::unexpected(std::string(texts::import_local_unavailable));
    }
    // The profile id is part of the key, so the same operation id sent to two profiles makes two
    // separate imports.
    const std::string key = std::string(profile_id) + ":" + request.operation_id;
    const std::string digest = import_request_digest(request);
    // Looked up before validation: on a repeat, the names of the first import are already taken,
    // and the request would be refused instead of getting its receipt back.
    if (auto stored = store.data.resource_import_receipts.find(key);
        stored != store.data.resource_import_receipts.end()) {
        return repeated_receipt(store, profile_id, stored->second, digest);
    }

    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(std::string(texts::import_no_local_data));
    auto prepared = validate_import_request(request, contour->snapshot, store.services.clock);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // Keeps the `edited.revision + 1` in the edit from overflowing.
    if (contour->revision == std::numeric_limits<std::int64_t>::max()) {
        return std::unexpected(std::string(store_texts::revision_exhausted));
    }
    // Checked above with the import's own texts, so that the edit below only adds the records. The frame
    // raises the revision by one; the snapshot and the receipt carry that revision too.
    Receipt receipt;
    const std::string stamp = now_timestamp(store.services.clock);
    auto imported = with_local_contour(
        store, profile_id,
        [&](Contour& edited) -> std::expected<void, StoreError> {
            // Consumes the prepared import, so this edit can run only once per call.
            auto ids = apply_import_to_contour(edited.snapshot, std::move(*prepared), stamp);
            // The text is wrapped as a StoreError to pass through the frame and is unwrapped again
            // with text() at the end.
            if (!ids) return std::unexpected(StoreError::invalid(std::move(ids.error())));
            const std::int64_t revision = edited.revision + 1;
            edited.snapshot.revision = revision;
            // `receipt` lives outside the edit because the `apply` step below reads it by
            // reference; it has to be filled before that step runs.
            receipt = Receipt{request.operation_id, std::move(*ids), revision};
            return {};
        },
        // The receipt is the one change outside the contour: it goes with a failed save.
        {.apply =
             [&] {
                 store.data.resource_import_receipts[key] = local_receipt_to_value(LocalReceipt{digest, receipt});
             },
         .take_back = [&] { store.data.resource_import_receipts.erase(key); }});
    if (!imported) return std::unexpected(imported.error().text());
    return receipt;
}

}  // namespace quorvane
