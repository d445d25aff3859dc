#pragma once
// Saving and deleting entries. A local profile's contour is checked and edited under the store lock; a
// remote profile's node gets the change as sent (unchecked, untrimmed) and the contour is refreshed after.

#include <cstdint>
#include <optional>
#include <string>

#include "records/account_fields.hpp"
#include "store/command_frame.hpp"
#include "store/store_texts.hpp"
#include "sync/session.hpp"

namespace quorvane {

// The refusal of an entry form opened on an older version of the entry (the store's text).
inline constexpr std::string_view stale_form_text = store_texts::stale_form;

// Without an entry id a new entry is made under the resource. Local: the form's expected update time must
// equal the stored entry's (both absent counts as equal), then {"changed": true, "revision": …}. Remote:
// PUT /api/entries/{id} with "expected_updated_at" (the resource id is not sent), or POST
// /api/resources/{id}/entries; the node's reply with "cache_synced".
CommandResult save_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t resource_id,
                         std::optional<std::int64_t> entry_id, std::optional<std::string> expected_updated_at,
                         EntryFields fields, const SessionLimits& limits = {});

// Local: {"changed": true, "revision": …}. Remote: DELETE /api/entries/{id}, then {"cache_synced": …,
// "saved": true}.
CommandResult delete_entry(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id,
                           const SessionLimits& limits = {});

}  // namespace quorvane
