/*
 * Saves and deletes the entries of a local contour. A save first checks the form fields without
 * touching the store, then opens one edit of the contour in which the referenced resources are
 * looked up and the entry is updated or created. An EntrySave carries the inputs of one save
 * through these steps, so both branches write the same trimmed name and the same stamp.
 * add_new_entry runs the creating half inside an edit that its caller has already opened. Refusals
 * travel back as StoreError values, and a caller gets a copy of the entry, not a pointer into the
 * snapshot.
 */
#include "store/local_entries.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/unicode_trim.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

std::unexpected<StoreError> invalid(std::string message) {
    return std::unexpected(StoreError::invalid(std::move(message)));
}

// Answers a pointer into the snapshot's own vector, or null when no resource bears the id. Adding
// or erasing resources may invalidate it, so use it at once.
const Resource* find_resource(const Snapshot& snapshot, std::int64_t id) {
    auto it = std::find_if(snapshot.resources.begin(), snapshot.resources.end(),
                           [&](const Resource& resource) { return resource.id == id; });
    return it == snapshot.resources.end() ? nullptr : &*it;
}

// Same lookup as find_resource, but the result is writable: update_entry changes the stored entry
// in place through it.
Entry* find_entry(Snapshot& snapshot, std::int64_t id) {
    auto it = std::find_if(snapshot.entries.begin(), snapshot.entries.end(),
                           [&](const Entry& entry) { return entry.id == id; });
    return it == snapshot.entries.end() ? nullptr : &*it;
}

// The inputs of one save. `fields` and `clock` are references, so the caller's objects must
// outlive it; the name and the stamp are its own strings. An empty `entry_id` means a new entry.
struct EntrySave {
    std::int64_t resource_id;
    std::optional<std::int64_t> entry_id;
    const EntryFields& fields;
    std::string name;  // trimmed
    std::string stamp;
    const Clock& clock;
};

// Reads the snapshot and changes nothing, so it can refuse before any write. The authorization
// source is tested before the owning resource; when both are missing, the caller hears about the
// source.
std::expected<void, StoreError> check_resources(const Snapshot& snapshot, const EntrySave& save) {
    // No source id skips this block. A given id must belong to an existing resource that is marked
    // as an authorization source.
    if (const auto& source_id = save.fields.auth_source_resource_id) {
        const Resource* source = find_resource(snapshot, *source_id);
        if (source == nullptr)
            return std::unexpected(StoreError::not_found(std::string(store_texts::auth_source_noun)));
        if (!source->is_auth_source) return invalid(std::string(store_texts::not_an_auth_source));
    }
    // Required for an update as well as for a new entry.
    if (find_resource(snapshot, save.resource_id) == nullptr)
        return std::unexpected(StoreError::not_found(std::string(store_texts::resource_noun)));
    return {};
}

// The form's fields as stored: name and username trimmed, the other texts unchanged (an empty one clears
// the field), the period and the authorization source as given.
void write_form(Entry& entry, const EntrySave& save) {
    // The id, the owning resource, the creation time and the expiry date are not written here. An
    // update thus keeps the first three, and both callers set the expiry date themselves before
    // this call.
    const EntryFields& fields = save.fields;
    entry.name = save.name;
    entry.username = std::string(trim_unicode_whitespace(fields.account.username));
    entry.password = fields.account.password;
    entry.otp_secret = fields.account.otp_secret;
    entry.password_period_days = fields.account.password_period_days;
    entry.note = fields.note;
    entry.auth_source_resource_id = fields.auth_source_resource_id;
    entry.updated_at = save.stamp;
}

// Needs a filled `save.entry_id`, which save_local_entry tests before it chooses this branch. The
// entry keeps its place in the vector.
std::expected<Entry, StoreError> update_entry(Snapshot& snapshot, const EntrySave& save) {
    Entry* entry = find_entry(snapshot, *save.entry_id);
    if (entry == nullptr) return std::unexpected(StoreError::not_found(std::string(store_texts::entry_noun)));
    const AccountFields& account = save.fields.account;
    // Compared before write_form runs: afterwards the stored password would equal the new one and
    // no change could be seen. The old expiry date is passed on the next line for the same reason,
    // while the entry still holds it.
    bool password_changed = account.password != entry->password;
    entry->expires_at = password_expiry_date(account.password_period_days, account.expires_at, entry->expires_at,
                                             password_changed, save.clock);
    write_form(*entry, save);
    return *entry;
}

std::expected<Entry, StoreError> create_entry(Snapshot& snapshot, const EntrySave& save) {
    // Names are compared exactly and within one resource: "admin" under resource 3 blocks a second
    // "admin" there, but not one under resource 4.
    bool taken = std::any_of(snapshot.entries.begin(), snapshot.entries.end(), [&](const Entry& entry) {
        return entry.resource_id == save.resource_id && entry.name == save.name;
    });
    if (taken) return invalid(std::string(store_texts::entry_name_taken));
    // The id comes from the entries already stored, so it must be taken before the new one is
    // appended. A failure here leaves the snapshot unchanged.
    auto id = next_record_id(snapshot.entries);
    if (!id) return std::unexpected(std::move(id.error()));
    const AccountFields& account = save.fields.account;
    Entry entry;
    entry.id = *id;
    entry.resource_id = save.resource_id;
    entry.expires_at = initial_expiry_date(account.password_period_days, account.expires_at, save.clock);
    entry.created_at = save.stamp;
    write_form(entry, save);
    // The snapshot receives a copy and the local object is returned, so the answer stays valid
    // when the vector grows later.
    snapshot.entries.push_back(entry);
    return entry;
}

}  // namespace

std::expected<std::string, StoreError> check_entry_fields(const EntryFields& fields) {
    // The presence of a source id alone relaxes the username rule here; whether that id names a
    // real source is settled later by check_resources, which has the snapshot.
    auto name = validate_account_fields(
        fields.account, fields.auth_source_resource_id ? UsernameRule::may_be_empty : UsernameRule::required);
    if (!name) return invalid(std::move(name.error()));
    return std::move(*name);
}

// Opens no edit of its own, so that a caller can combine it with other changes. The resource may
// have been added earlier in the same edit, as save_local_linked_resource does.
std::expected<Entry, StoreError> add_new_entry(Snapshot& snapshot, std::int64_t resource_id, const EntryFields& fields,
                                               const std::string& name, const std::string& stamp, const Clock& clock) {
    EntrySave save{resource_id, std::nullopt, fields, name, stamp, clock};
    if (auto checked = check_resources(snapshot, save); !checked) return std::unexpected(std::move(checked.error()));
    return create_entry(snapshot, save);
}

std::expected<Entry, StoreError> save_local_entry(VaultStore& store, std::string_view profile_id,
                                                  std::int64_t resource_id, std::optional<std::int64_t> entry_id,
                                                  const EntryFields& fields) {
    auto name = check_entry_fields(fields);
    if (!name) return std::unexpected(std::move(name.error()));
    // The stamp is taken once, so a new entry has equal creation and update times.
    EntrySave save{resource_id,         entry_id, fields, std::move(*name), now_timestamp(store.services.clock),
                   store.services.clock};
    Entry saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        if (auto checked = check_resources(contour.snapshot, save); !checked) return checked;
        auto entry = save.entry_id ? update_entry(contour.snapshot, save) : create_entry(contour.snapshot, save);
        if (!entry) return std::unexpected(std::move(entry.error()));
        // Filled inside the edit but returned only after the whole frame has succeeded; an error
        // from the frame discards it.
        saved = std::move(*entry);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

std::expected<Entry, StoreError> save_local_entry_form(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t resource_id, std::optional<std::int64_t> entry_id,
                                                       const std::optional<std::string>& expected_updated_at,
                                                       const EntryFields& fields) {
    // A new entry has no stored state to compare with, so `expected_updated_at` is not looked at.
    // For an update, the comparison and the save run under the one lock the caller holds, so the
    // entry cannot change between them.
    if (entry_id) {
        auto current = check_form_is_current(store, profile_id, &Snapshot::entries, *entry_id, expected_updated_at);
        if (!current) return std::unexpected(std::move(current.error()));
    }
    return save_local_entry(store, profile_id, resource_id, entry_id, fields);
}

std::expected<void, StoreError> delete_local_entry(VaultStore& store, std::string_view profile_id,
                                                   std::int64_t entry_id) {
    return with_local_contour(store, profile_id, [&](Contour& contour) -> std::expected<void, StoreError> {
        auto& entries = contour.snapshot.entries;
        // The number of erased entries doubles as the existence test: zero means the id was
        // unknown and the edit is refused.
        if (std::erase_if(entries, [&](const Entry& entry) { return entry.id == entry_id; }) == 0) {
            return std::unexpected(StoreError::not_found(std::string(store_texts::entry_noun)));
        }
        return {};
    });
}

}  // namespace quorvane
