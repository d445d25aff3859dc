/*
 * Changes authenticators on the node first and brings the local cache in line afterwards. Both
 * remote commands load the authenticator page for a session, make their one node call and then
 * refresh the contour. Once the node has accepted a write, a failure on the cache side no longer
 * fails the command and appears only as a false flag in the reply. The codes are computed without
 * any node call.
 */
#include "store/authenticators.hpp"

#include <algorithm>
#include <chrono>

#include "api/authenticator_session.hpp"
#include "json/record_mapping.hpp"
#include "store/store_command_texts.hpp"
#include "store/totp.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {

std::expected<void, std::string> remove_cached_authenticator(const SharedVaultStore& state, const RemoteSession& remote,
                                                             std::int64_t id) {
    auto guard = state->lock();
    if (!guard) return std::unexpected(std::string(sync_texts::store_busy));
    VaultStore& store = **guard;
    // The session was opened before the lock was taken, so the stored profile may have changed
    // during the network wait; the cache is edited only if it still matches.
    if (auto same = ensure_profile_unchanged(remote.profile, store); !same) return same;
    auto contour = store.data.contours.find(remote.profile.id);
    if (contour == store.data.contours.end()) return std::unexpected(std::string(sync_texts::no_node_cache));
    // Kept before edit() so that the contour can be put back whole; the copy-on-write holder
    // leaves this copy untouched by the change.
    const CopyOnWrite<Contour> before = contour->second;
    auto& cached = contour->second.edit().snapshot.authenticators;
    std::erase_if(cached, [&](const CachedAuthenticator& a) { return a.authenticator.id == id; });
    // Memory was changed first because the save writes the store as it now stands. On failure the
    // old contour returns, so memory does not run ahead of the file.
    if (auto saved = save_vault_file(store); !saved) {
        contour->second = before;
        return std::unexpected(saved.error().text());
    }
    return {};
}

CommandResult profile_authenticator_codes(const VaultStore& store, std::string_view profile_id, Timestamp now) {
    if (find_profile(store, profile_id) == nullptr) return std::unexpected(std::string(sync_texts::node_not_found));
    // floor rounds toward the past, so half a second before the epoch gives -1 and is refused
    // below; truncation would give 0 and let it through. The check also keeps the later cast to
    // unsigned from wrapping.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0) return std::unexpected(std::string(store_command_texts::check_system_time));
    auto codes = authenticator_codes_at(store.data, static_cast<std::uint64_t>(seconds));
    if (!codes) return std::unexpected(std::string(codes.error().text()));
    // The codes were computed for the whole store, so those of other profiles are dropped only
    // here, after any decoding error has already ended the command.
    std::erase_if(*codes, [&](const AuthenticatorCode& code) { return code.profile_id != profile_id; });
    return json::JsonValue{{"now", static_cast<std::uint64_t>(seconds)}, {"records", json::write_value(*codes)}};
}

boost::asio::awaitable<CommandResult> create_authenticator(SharedVaultStore state, std::string profile_id,
                                                           NewAuthenticator input, SiteLimits limits) {
    auto remote = co_await load_authenticator_page(state, profile_id, limits.session, limits.call);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto created = co_await api_create_authenticator(remote->session, input, limits.call);
    if (!created) co_return std::unexpected(authenticator_error_text(created.error()));
    // The record already exists on the node at this point, so the outcome is reported as
    // cache_synced instead of as an error.
    const bool synced = co_await refresh_contour_after_session_write(*remote, state);
    co_return json::JsonValue{{"saved", true}, {"record", json::write_value(*created)}, {"cache_synced", synced}};
}

boost::asio::awaitable<CommandResult> remove_authenticator(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t id, SiteLimits limits) {
    auto remote = co_await load_authenticator_page(state, profile_id, limits.session, limits.call);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto deleted = co_await api_delete_authenticator(remote->session, id, limits.call);
    if (!deleted) co_return std::unexpected(authenticator_error_text(deleted.error()));
    // Runs before the refresh, so the deleted record leaves the cache even if the refresh fails.
    // The call takes and releases the store lock itself, so no lock is held across the next wait.
    const bool removed = remove_cached_authenticator(state, *remote, id).has_value();
    const bool synced = co_await refresh_contour_after_session_write(*remote, state);
    co_return json::JsonValue{{"deleted", true}, {"cache_removed", removed}, {"cache_synced", synced}};
}

}  // namespace quorvane
