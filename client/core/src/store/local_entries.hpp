#pragma once
// Saving and deleting the entries of a local profile's contour, with the field rules a node would apply.
// Both run under the store lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "records/account_fields.hpp"
#include "records/entries.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// Creates an entry under `resource_id` (no entry id) or updates the entry with that id; every field check
// comes before any change. An empty username passes only for an entry with an authorization source.
// Answers a copy of the saved entry.
std::expected<Entry, StoreError> save_local_entry(VaultStore& store, std::string_view profile_id,
                                                  std::int64_t resource_id, std::optional<std::int64_t> entry_id,
                                                  const EntryFields& fields);

// The page's entry form: an update must have been opened on the entry as stored now (its update time, both
// absent counting as equal: "Данные изменились. Обновите форму перед сохранением."), before every other
// check of save_local_entry.
std::expected<Entry, StoreError> save_local_entry_form(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t resource_id, std::optional<std::int64_t> entry_id,
                                                       const std::optional<std::string>& expected_updated_at,
                                                       const EntryFields& fields);

// The field rules of an entry's form, in order: its trimmed name, or the first rule's refusal. The username
// may stay empty under an authorization source.
std::expected<std::string, StoreError> check_entry_fields(const EntryFields& fields);

// Inside an edit of the contour: the checks of a new entry under `resource_id` whose fields passed
// check_entry_fields (`name` is the trimmed one) — its authorization source, its resource, a name free in
// that resource —, and the entry added to the snapshot with the next id. Answers a copy.
std::expected<Entry, StoreError> add_new_entry(Snapshot& snapshot, std::int64_t resource_id, const EntryFields& fields,
                                               const std::string& name, const std::string& stamp, const Clock& clock);

// Removes every entry with the id; nothing else changes.
std::expected<void, StoreError> delete_local_entry(VaultStore& store, std::string_view profile_id,
                                                   std::int64_t entry_id);

}  // namespace quorvane
