/*
 * Runs the page's requests about a profile's sites against its node, as coroutines that own their
 * arguments. Each opens a session from the store under a read guard that ends before the node is
 * called, so the store may change while the call is pending. The two reads therefore check the
 * profile again before they hand out the node's answer, and turn to the cached copy when the
 * network fails. The changes have no such substitute: an error goes back to the caller, and
 * success leads to a refresh of the local contour.
 */
#include "store/personal_sites.hpp"

#include <variant>

#include "api/client_sites.hpp"
#include "json/record_mapping.hpp"
#include "json/record_wipe.hpp"

namespace quorvane {
namespace {

// Other errors, such as a refusal by the node, must reach the caller as they are; only a call lost
// on the network may be replaced by cached data.
bool is_network_failure(const ApiError& error) { return std::holds_alternative<ApiError::Network>(error.kind); }

// The guard lives until read has built its result, which is returned by value and so must not
// refer into the store.
template <class Read>
CommandResult read_cache(const SharedVaultStore& state, Read read) {
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return read(**guard);
}

// The node accepted a change: the contour is refreshed, and whether that worked is the reply's news.
boost::asio::awaitable<CommandResult> saved_after_refresh(const RemoteSession& remote, SharedVaultStore state) {
    // A failed refresh only sets cache_synced to false. The node already holds the change, so an
    // error here would invite the page to send it a second time.
    const bool synced = co_await refresh_contour_after_session_write(remote, std::move(state));
    co_return json::JsonValue{{"saved", true}, {"cache_synced", synced}};
}

}  // namespace

std::expected<RemoteSession, std::string> open_site_session(const SharedVaultStore& state, std::string_view profile_id,
                                                            const SessionLimits& limits) {
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return open_remote_session(**guard, profile_id, limits);
}

// Compares the profile as the session was opened with it against the store's present state, under
// a fresh guard.
std::expected<void, std::string> check_profile_unchanged(const SharedVaultStore& state, const RemoteSession& remote) {
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    return ensure_profile_unchanged(remote.profile, **guard);
}

boost::asio::awaitable<CommandResult> list_personal_sites(SharedVaultStore state, std::string profile_id,
                                                          std::uint64_t offset, SiteLimits limits) {
    auto remote = open_site_session(state, profile_id, limits.session);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto page = co_await api_list_sites_page(remote->session, offset, limits.call);
    if (page) {
        if (auto same = check_profile_unchanged(state, *remote); !same)
            co_return std::unexpected(std::move(same.error()));
        co_return json::write_value(*page);
    }
    if (!is_network_failure(page.error())) co_return fail_with(page.error());
    co_return read_cache(state, [&](const VaultStore& store) {
        return list_cached_sites(remote->profile, store, static_cast<std::size_t>(offset));
    });
}

boost::asio::awaitable<CommandResult> personal_site_credentials(SharedVaultStore state, std::string profile_id,
                                                                std::int64_t site_id, SiteLimits limits) {
    auto remote = open_site_session(state, profile_id, limits.session);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto credentials = co_await api_site_credentials(remote->session, site_id, limits.call);
    if (credentials) {
        if (auto same = check_profile_unchanged(state, *remote); !same) {
            // The credentials have arrived but will not be handed out, so their texts are wiped
            // before the reply is dropped.
            json::wipe_value_texts(*credentials);
            co_return std::unexpected(std::move(same.error()));
        }
        co_return std::move(*credentials);
    }
    if (!is_network_failure(credentials.error())) co_return fail_with(credentials.error());
    co_return read_cache(
        state, [&](const VaultStore& store) { return cached_site_credentials(remote->profile, store, site_id); });
}

boost::asio::awaitable<CommandResult> update_personal_site(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t site_id, EditSite edit, SiteLimits limits) {
    // Declared before the first early return, so the texts are wiped on every way out, while the
    // node call still sees them whole.
    json::WipeTextsOnExit wipe_edit(edit);  // the page's new password
    auto remote = open_site_session(state, profile_id, limits.session);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto updated = co_await api_update_site(remote->session, site_id, edit, limits.call);
    // Network failures end here too: no cached answer can stand in for a change, and the contour
    // is not refreshed.
    if (!updated) co_return fail_with(updated.error());
    co_return co_await saved_after_refresh(*remote, std::move(state));
}

boost::asio::awaitable<CommandResult> transfer_personal_site(SharedVaultStore state, std::string profile_id,
                                                             std::int64_t site_id, TransferSite transfer,
                                                             SiteLimits limits) {
    auto remote = open_site_session(state, profile_id, limits.session);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto moved = co_await api_transfer_site(remote->session, site_id, transfer, limits.call);
    if (!moved) co_return fail_with(moved.error());
    co_return co_await saved_after_refresh(*remote, std::move(state));
}

boost::asio::awaitable<CommandResult> delete_personal_site(SharedVaultStore state, std::string profile_id,
                                                           std::int64_t site_id, SiteLimits limits) {
    auto remote = open_site_session(state, profile_id, limits.session);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto deleted = co_await api_delete_site(remote->session, site_id, limits.call);
    if (!deleted) co_return fail_with(deleted.error());
    // The store handle is moved at its last use; remote stays in this frame, which outlives the
    // awaited refresh that refers to it.
    co_return co_await saved_after_refresh(*remote, std::move(state));
}

}  // namespace quorvane
