#pragma once
// The fix-ups and migrations that bring stored or fetched data into the shape the rest of the client
// expects. They work in memory only and cannot fail.

#include "json/json_value.hpp"
#include "records/snapshot.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

// When any entry carries free account data: folds it into the entry's own members and note, drops the
// members that are read but never written, and makes entry names unique within each resource
// ("A", "A (2)", …). Without such an entry nothing changes at all.
void normalize_snapshot_entries(Snapshot& snapshot);

// normalize_snapshot_entries over every contour, in key order.
void normalize_contour_snapshots(VaultData& data);

// Once per payload: removes the contours of no profile, and those of remote profiles whose cached users
// do not show the profile's user as an administrator; sets the flag. True when the payload must be saved.
bool migrate_sharing_cache(VaultData& data);

// Removes the schema field "hosts" from the built-in "ssh" and "rdp" templates in local profiles' stores.
// True when a field was removed.
bool strip_hosts_from_builtin_templates(VaultData& data);

// Removes from a JSON array every object whose member "name" is the string "hosts"; anything else stays.
void drop_hosts_schema_fields(json::JsonValue& array);

}  // namespace quorvane
