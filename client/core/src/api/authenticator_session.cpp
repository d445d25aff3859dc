/*
 * Opens a session for authenticator calls and words their failures. The session is opened under
 * the store lock, the list is awaited with the lock released, and a second lock section compares
 * the profile with the store before the session is handed out. A failure at any of these steps
 * ends the load with a text instead of a session.
 */
#include "api/authenticator_session.hpp"

#include "api/client_authenticators.hpp"
#include "sync/sync_texts.hpp"

#include <variant>

namespace quorvane {
namespace {

namespace asio = boost::asio;

std::string_view api_status_text(std::uint16_t status) {
    switch (status) {
        case 400: return authenticator_texts::check_input;
        case 401:
        case 403: return authenticator_texts::no_access;
        case 404: return authenticator_texts::not_found;
        case 409: return authenticator_texts::conflict;
        default: return authenticator_texts::node_unreachable;
    }
}

// The views returned point at constants, so they stay valid after the error is gone. The status
// counts for Api errors alone: Api with 401 reads as no_access, while NotJson with 401 reads as
// update_node_api.
std::string_view error_text_of(const ApiError& error) {
    struct Text {
        std::string_view operator()(const ApiError::Api& e) const { return api_status_text(e.status); }
        std::string_view operator()(const ApiError::InvalidResponse&) const {
            return authenticator_texts::update_node_api;
        }
        std::string_view operator()(const ApiError::NotJson&) const { return authenticator_texts::update_node_api; }
        std::string_view operator()(const ApiError::Network&) const { return authenticator_texts::node_unreachable; }
    };
    return std::visit(Text{}, error.kind);
}

// The lock lasts until the return, so the session is built from one consistent state of the store
// and no lock is left for the caller to release.
std::expected<RemoteSession, std::string> open_under_lock(const SharedVaultStore& store, std::string_view profile_id,
                                                          SessionLimits limits) {
    auto guard = store->lock();
    if (!guard) return std::unexpected(std::string(sync_texts::store_busy));
    return open_remote_session(**guard, profile_id, limits);
}

std::expected<void, std::string> unchanged_under_lock(const SharedVaultStore& store, const Profile& copy) {
    auto guard = store->lock();
    if (!guard) return std::unexpected(std::string(sync_texts::store_busy));
    return ensure_profile_unchanged(copy, **guard);
}

}  // namespace

std::string authenticator_error_text(const ApiError& error) { return std::string(error_text_of(error)); }

// The store handle and the id are taken by value because the coroutine uses them across a
// suspension, when a caller's own strings might be gone.
asio::awaitable<std::expected<RemoteSession, std::string>> load_authenticator_page(SharedVaultStore store,
                                                                                   std::string profile_id,
                                                                                   SessionLimits session_limits,
                                                                                   CallLimits limits) {
    auto remote = open_under_lock(store, profile_id, session_limits);
    if (!remote) co_return std::unexpected(std::move(remote.error()));
    auto page = co_await api_list_authenticators(remote->session, limits);
    if (!page) co_return std::unexpected(authenticator_error_text(page.error()));
    // The profile could have changed during the list call; without this check the caller would go
    // on to write with a session opened from outdated data.
    if (auto unchanged = unchanged_under_lock(store, remote->profile); !unchanged) {
        co_return std::unexpected(std::move(unchanged.error()));
    }
    co_return std::move(*remote);
}

}  // namespace quorvane
