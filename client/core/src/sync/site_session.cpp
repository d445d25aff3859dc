/*
 * Opening a session copies the stored profile, and later steps compare the store with that copy
 * before they read the cache or write to it. Cached lists and credentials are answered from the
 * profile's contour without contacting the node. Snapshots are stored through the shared
 * write-back, which runs the same comparison under the store lock. Functions that take a plain
 * store do no locking themselves, so the caller must keep the store steady during the call.
 */
#include "sync/site_session.hpp"

#include "json/record_mapping.hpp"
#include "sync/contour_refresh.hpp"
#include "sync/sync_texts.hpp"

#include <algorithm>

namespace quorvane {
namespace {

// The most sites one page of the cached list holds; callers reach the rest by raising the offset.
constexpr std::size_t cached_site_page = 200;

// The profile check comes first, so a locked vault or a changed profile is reported rather than a
// missing cache. The returned pointer leads into the store and holds only while the contour stays
// there.
std::expected<const Contour*, std::string> checked_contour(const Profile& copy, const VaultStore& store) {
    if (auto unchanged = ensure_profile_unchanged(copy, store); !unchanged) return std::unexpected(unchanged.error());
    const Contour* contour = find_contour(store, copy.id);
    if (contour == nullptr) return std::unexpected(std::string(sync_texts::no_node_cache));
    return contour;
}

// The check carries its own copy of the profile, so it does not depend on the session object
// staying alive. The fingerprint recorded in the contour is the copy's, which the check has found
// equal to the stored one.
WriteBack write_back_for(const RemoteSession& remote) {
    return WriteBack{remote.profile.id, remote.profile.fingerprint,
                     [copy = remote.profile](const VaultStore& store) { return ensure_profile_unchanged(copy, store); },
                     std::string(sync_texts::store_busy)};
}

}  // namespace

std::expected<RemoteSession, std::string> open_remote_session(const VaultStore& store, std::string_view profile_id,
                                                              SessionLimits limits) {
    if (is_vault_locked(store)) return std::unexpected(std::string(sync_texts::unlock_desktop));
    const Profile* stored = find_profile(store, profile_id);
    if (stored == nullptr) return std::unexpected(std::string(sync_texts::node_not_found));
    if (stored->kind != ProfileKind::remote) return std::unexpected(std::string(sync_texts::server_node_required));
    // A token is required even when a password is saved; the password does not replace it at this
    // point.
    if (!stored->token) return std::unexpected(std::string(sync_texts::reconnect_node));
    Profile copy = *stored;
    std::optional<SavedCredentials> credentials;
    // Without a saved password the session gets no credentials, so it has nothing to sign in again
    // with.
    if (copy.password) credentials = SavedCredentials{copy.server_url, copy.username, *copy.password};
    auto session = new_api_session(copy.server_url, *copy.token, copy.fingerprint, std::move(credentials), limits);
    // The cause of the failure is dropped here; callers see one general text.
    if (!session) return std::unexpected(std::string(sync_texts::cannot_connect_node));
    return RemoteSession{std::move(copy), std::move(*session)};
}

std::expected<void, std::string> ensure_profile_unchanged(const Profile& copy, const VaultStore& store) {
    if (is_vault_locked(store)) return std::unexpected(std::string(sync_texts::unlock_desktop));
    const Profile* stored = find_profile(store, copy.id);
    if (stored == nullptr) return std::unexpected(std::string(sync_texts::node_removed));
    // Only the address, user and pin decide whether it is still the same profile. The token is
    // left out on purpose of the comparison: a write-back may store a newer one, after which the
    // copy's token is out of date although the session is still valid for the profile.
    if (stored->server_url != copy.server_url || stored->username != copy.username ||
        stored->fingerprint != copy.fingerprint) {
        return std::unexpected(std::string(sync_texts::profile_changed_select_again));
    }
    return {};
}

std::expected<json::JsonValue, std::string> list_cached_sites(const Profile& copy, const VaultStore& store,
                                                              std::size_t offset) {
    auto contour = checked_contour(copy, store);
    if (!contour) return std::unexpected(contour.error());
    const auto& sites = (*contour)->snapshot.sites;
    json::JsonValue page_sites = json::JsonValue::array();
    // The start is clamped to the list's size. With 450 sites, offset 400 gives 50 entries and
    // offset 500 gives an empty page, while the total stays 450.
    for (std::size_t i = std::min(offset, sites.size()); i < sites.size() && page_sites.size() < cached_site_page;
         ++i) {
        page_sites.push_back(json::write_value(sites[i].site));
    }
    // The flags are fixed because the answer comes from the cache: it is marked as cached and
    // offers neither writing nor transfer.
    return json::JsonValue{
        {"sites", std::move(page_sites)}, {"total", sites.size()}, {"scope", "personal"}, {"can_write", false},
        {"can_transfer", false},          {"cached", true}};
}

std::expected<json::JsonValue, std::string> cached_site_credentials(const Profile& copy, const VaultStore& store,
                                                                    std::int64_t site_id) {
    auto contour = checked_contour(copy, store);
    if (!contour) return std::unexpected(contour.error());
    const auto& sites = (*contour)->snapshot.sites;
    auto found =
        std::find_if(sites.begin(), sites.end(), [&](const CachedSite& site) { return site.site.id == site_id; });
    // Not found means absent from the cached snapshot; a site added on the node since then is
    // missing here until a refresh.
    if (found == sites.end()) return std::unexpected(std::string(sync_texts::site_not_found));
    return json::JsonValue{{"username", found->site.username}, {"password", found->password}};
}

// For a snapshot the caller already has. The session's current token is stored with it, under the
// same checks as a refresh.
std::expected<void, std::string> apply_snapshot_to_contour(const RemoteSession& remote, const SharedVaultStore& store,
                                                           Snapshot snapshot) {
    return write_back_snapshot(remote.session, store, write_back_for(remote), std::move(snapshot));
}

boost::asio::awaitable<bool> refresh_contour_after_session_write(const RemoteSession& remote, SharedVaultStore store) {
    // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
    WriteBack write_back = write_back_for(remote);
    // The texts stay empty because the result below is reduced to a bool and no text reaches the
    // caller.
    RefreshTexts texts;
    // The session is passed by reference across the wait, so the remote session must outlive this
    // operation.
    auto refreshed = co_await refresh_contour(remote.session, std::move(store), std::move(write_back), std::move(texts),
                                              remote.session.limits.contour_refresh);
    co_return refreshed.has_value();
}

// Gives the bridge the same checks and time limit as a refresh after a session write; false means
// the refresh did not succeed, without saying why.
boost::asio::awaitable<bool> refresh_contour_for_bridge(const RemoteSession& remote, SharedVaultStore store) {
    co_return co_await refresh_contour_after_session_write(remote, std::move(store));
}

}  // namespace quorvane
