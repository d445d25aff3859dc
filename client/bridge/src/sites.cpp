/*
 * Answers the extension's two site routes and puts node failures into the extension's words. The
 * listing is one pass over the profiles in the vault, while the save is a coroutine whose steps
 * depend on their order: session, probe, profile check, POST, refresh. A failure before the POST
 * ends the call with no site sent to the node. Once the POST has succeeded the answer is 200, and
 * a failed refresh shows up just as a false cache_synced.
 */
#include "sites.hpp"

#include <variant>
#include <vector>

#include "api/client_sites.hpp"
#include "bridge_texts.hpp"
#include "common/wipe.hpp"
#include "sync/site_session.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

BridgeError busy() { return BridgeError{BridgeError::Kind::StoreBusy}; }

// The guard ends with this function, so the caller's first co_await runs without the store lock;
// the session is handed out by value for that reason.
std::expected<RemoteSession, BridgeError> opened_session(const BridgeState& state, std::string_view profile_id) {
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(busy());
    auto remote = open_remote_session(**guard, profile_id);
    if (!remote) return std::unexpected(BridgeError::bad_request(std::move(remote.error())));
    return std::move(*remote);
}

}  // namespace

std::string site_error_text(const ApiError& error) {
    // Tested before the switch because api_status() is 0 for this kind, which would otherwise end
    // in the default text. A NotJson error does end there, even one that carries status 401.
    if (std::holds_alternative<ApiError::InvalidResponse>(error.kind)) {
        return std::string(bridge_texts::personal_sites_missing);
    }
    switch (error.api_status()) {
        case 400: return std::string(bridge_texts::check_site_input);
        case 401:
        case 403: return std::string(bridge_texts::site_access_denied);
        case 409: return std::string(bridge_texts::site_login_taken);
        default: return std::string(bridge_texts::site_node_unreachable);
    }
}

HttpAnswer bridge_site_targets_handler(const BridgeState& state) {
    // Whole profiles are copied so that the lock can be dropped before the JSON is built. The
    // copies bring passwords and tokens along, which the loop below has to wipe.
    std::vector<Profile> remote;
    {
        auto guard = read_bridge_store(state);
        if (!guard) return bridge_error_response(guard.error());
        for (const Profile& profile : (**guard).data.profiles) {
            if (profile.kind != ProfileKind::local) remote.push_back(profile);
        }
    }
    json::JsonValue targets = json::JsonValue::array();
    for (Profile& profile : remote) {
        targets.push_back(json::JsonValue{{"id", profile.id},
                                          {"name", profile.name},
                                          {"scope", "personal"},
                                          {"server_url", profile.server_url},
                                          {"username", profile.username}});
        // Neither secret goes into the answer; each copy is wiped as soon as its row is built, and
        // an absent one is skipped.
        if (profile.password) wipe_text_buffer(*profile.password);
        if (profile.token) wipe_text_buffer(*profile.token);
    }
    return json_answer(200, json::JsonValue{{"targets", std::move(targets)}}.dump());
}

asio::awaitable<HttpAnswer> bridge_sites_handler(BridgeState state, sites::SaveRequest request) {
    // Tied to the coroutine's scope, so the password is wiped on the early refusals as well as
    // after a save.
    WipeOnExit wipe_password(request.site.password);
    auto remote = opened_session(state, request.profile_id);
    if (!remote) co_return bridge_error_response(remote.error());

    // The node must keep personal sites (scope "personal") before anything is sent to its list.
    auto probing = api_list_sites_page(remote->session, 0);
    auto probe = co_await std::move(probing);
    if (!probe) co_return bridge_error_response(BridgeError::bad_request(site_error_text(probe.error())));

    // The profile may have been changed while the probe was awaited without the lock, so it is
    // compared again before the password leaves for the node.
    if (auto same = ensure_bridge_profile_unchanged(state, *remote); !same)
        co_return bridge_error_response(same.error());

    json::JsonValue body{
        {"password", request.site.password}, {"url", request.site.url}, {"username", request.site.username}};
    auto saving = sites_request<Site>(remote->session, "POST", "/api/sites", std::move(body));
    auto saved = co_await std::move(saving);
    if (!saved) co_return bridge_error_response(BridgeError::bad_request(site_error_text(saved.error())));

    // The site already exists on the node here, so a failed refresh must not turn the answer into
    // an error that reads as a failed save.
    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    const bool synced = co_await std::move(refreshing);
    json::JsonValue reply{{"cache_synced", synced}, {"saved", true}, {"site", json::write_value(*saved)}};
    co_return json_answer(200, reply.dump());
}

}  // namespace quorvane
