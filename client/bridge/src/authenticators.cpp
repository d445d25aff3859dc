/*
 * Answers requests for one-time codes from the cached store, and creates or deletes authenticators
 * on a node. Both readers go through codes_now, which copies the code sources under a read guard
 * and derives the codes afterwards. The writers are coroutines that first load a remote session,
 * then make the node call through it, and turn to the cache only once the node has accepted the
 * change. From that point on, trouble with the cache is reported in a flag beside the success and
 * not as an error.
 */
#include "authenticators.hpp"

#include <chrono>

#include "api/authenticator_session.hpp"
#include "bridge_texts.hpp"
#include "common/clock.hpp"
#include "common/wipe.hpp"
#include "store/authenticators.hpp"
#include "store/store_command_texts.hpp"
#include "store/totp.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

// The current second and the codes of every cached authenticator at it. The store lock is held only to
// copy the authenticators; the codes are computed after it is released.
std::expected<std::pair<std::uint64_t, std::vector<AuthenticatorCode>>, BridgeError> codes_now(
    const BridgeState& state) {
    std::vector<AuthenticatorCodeSource> sources;
    {
        auto guard = read_bridge_store(state);
        if (!guard) return std::unexpected(guard.error());
        sources = authenticator_code_sources((**guard).data);
    }
    // Floor rounds down, so a clock half a second before the epoch gives -1 and is refused below,
    // where a plain cast would round it to 0. The sign check has to precede the conversion to
    // unsigned, which would turn -1 into an enormous second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(state.clock().time_since_epoch()).count();
    if (seconds < 0)
        return std::unexpected(BridgeError::bad_request(std::string(store_command_texts::check_system_time)));
    const auto now = static_cast<std::uint64_t>(seconds);
    auto codes = authenticator_codes_at(sources, now);
    if (!codes) return std::unexpected(BridgeError::bad_request(std::string(codes.error().text())));
    return std::pair{now, std::move(*codes)};
}

HttpAnswer bad_request(std::string text) { return bridge_error_response(BridgeError::bad_request(std::move(text))); }

}  // namespace

HttpAnswer bridge_authenticator_codes_handler(const BridgeState& state) {
    WipeStackOnExit wipe_stack;  // the codes were computed below this frame from the secret keys
    auto codes = codes_now(state);
    if (!codes) return bridge_error_response(codes.error());
    json::JsonValue reply{{"now", codes->first}, {"records", json::write_value(codes->second)}};
    return json_answer(200, reply.dump());
}

HttpAnswer bridge_authenticator_code_handler(const BridgeState& state, const RecordRequest& request) {
    WipeStackOnExit wipe_stack;  // the codes were computed below this frame from the secret keys
    auto codes = codes_now(state);
    if (!codes) return bridge_error_response(codes.error());
    // An id counts only together with its profile, so both must match. The codes of all cached
    // records have been computed by now, and an error from that step answers this route whichever
    // record was asked for.
    for (const AuthenticatorCode& code : codes->second) {
        if (code.profile_id == request.profile_id && code.id == request.id) {
            return json_answer(200, json::JsonValue{{"code", code.code}, {"valid_until", code.valid_until}}.dump());
        }
    }
    return bridge_error_response(BridgeError{BridgeError::Kind::NotFound});
}

asio::awaitable<HttpAnswer> bridge_authenticator_create(BridgeState state, authenticators::SaveRequest request) {
    // The request is a by-value parameter of the coroutine, so its secret lives in the frame
    // across each suspension. The guard covers the early returns as well as the normal end.
    WipeOnExit wipe_secret(request.authenticator.secret);
    auto loading = load_authenticator_page(state.store, request.profile_id);
    auto remote = co_await std::move(loading);
    if (!remote) co_return bad_request(std::move(remote.error()));
    // The profile id may by now lead to another account or server than the one the extension
    // displayed. Comparing both before the node call keeps the secret from being sent there.
    if (remote->profile.username != request.username || remote->profile.server_url != request.server_url) {
        co_return bad_request(std::string(bridge_texts::authenticator_profile_changed));
    }
    auto creating = api_create_authenticator(remote->session, request.authenticator);
    auto created = co_await std::move(creating);
    if (!created) co_return bad_request(authenticator_error_text(created.error()));
    // The node already holds the record here, so a failed refresh still answers saved, with
    // cache_synced false.
    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    const bool synced = co_await std::move(refreshing);
    json::JsonValue reply{{"cache_synced", synced}, {"record", json::write_value(*created)}, {"saved", true}};
    co_return json_answer(200, reply.dump());
}

asio::awaitable<HttpAnswer> bridge_authenticator_delete(BridgeState state, RecordRequest request) {
    auto loading = load_authenticator_page(state.store, request.profile_id);
    auto remote = co_await std::move(loading);
    if (!remote) co_return bad_request(std::move(remote.error()));
    auto deleting = api_delete_authenticator(remote->session, request.id);
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return bad_request(authenticator_error_text(deleted.error()));
    // Removing the cached record directly, ahead of the refresh, lets it disappear locally even
    // when the refresh fails. The reply then has cache_removed true and cache_synced false.
    const bool removed = remove_cached_authenticator(state.store, *remote, request.id).has_value();
    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    const bool synced = co_await std::move(refreshing);
    json::JsonValue reply{{"cache_removed", removed}, {"cache_synced", synced}, {"deleted", true}};
    co_return json_answer(200, reply.dump());
}

}  // namespace quorvane
