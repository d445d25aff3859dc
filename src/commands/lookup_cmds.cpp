/*
 * Answers searches and quick actions from the store and opens links. The two lookups receive the
 * store as const inside read_with_unlocked_store, while open_url takes no store at all and so does
 * not depend on the vault being unlocked.
 */
#include "commands/lookup_cmds.hpp"

#include "store/entry_search.hpp"
#include "store/quick_actions.hpp"

namespace quorvane {

CommandResult search(const SharedVaultStore& state, const std::string& profile_id, const std::string& query) {
    return read_with_unlocked_store(state,
                                    [&](const VaultStore& store) { return search_entries(store, profile_id, query); });
}

CommandResult quick_actions(const SharedVaultStore& state, const std::string& profile_id, std::int64_t entry_id) {
    return read_with_unlocked_store(
        state, [&](const VaultStore& store) { return entry_quick_actions(store, profile_id, entry_id); });
}

CommandResult open_url(const std::string& url, const LinkLauncher& launch) { return open_link(url, launch); }

}  // namespace quorvane
