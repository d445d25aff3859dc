#include "resources.hpp"

#include <optional>

#include "address_matching.hpp"
#include "api/client.hpp"
#include "sites.hpp"
#include "store/local_resources.hpp"
#include "store/record_lists.hpp"
#include "sync/site_session.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

std::string added_reply(bool changed) {
    return json::JsonValue{{"cache_synced", true}, {"changed", changed}, {"saved", true}}.dump();
}

// The first section: the vault unlocked and the profile known. A local profile's edit is made and saved
// here and its answer given; for a remote profile the answer is empty.
std::expected<std::optional<HttpAnswer>, BridgeError> local_answer(const BridgeState& state,
                                                                   const AddUrlRequest& request) {
    auto guard = lock_bridge_store(state);
    if (!guard) return std::unexpected(guard.error());
    VaultStore& store = **guard;
    const Profile* profile = find_profile(store, request.profile_id);
    if (profile == nullptr) return std::unexpected(BridgeError::bad_request(std::string(sync_texts::node_not_found)));
    if (profile->kind != ProfileKind::local) return std::nullopt;
    auto added = add_local_resource_url(store, request.profile_id, request.resource_id, request.origin);
    if (!added) return std::unexpected(BridgeError::bad_request(added.error().text()));
    return json_answer(200, added_reply(*added));
}

struct RemoteResource {
    RemoteSession remote;
    Resource resource;  // as cached
};

// The second section: a session from the profile, and the cached resource copied whole.
std::expected<RemoteResource, BridgeError> session_and_resource(const BridgeState& state,
                                                                const AddUrlRequest& request) {
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    auto remote = open_remote_session(**guard, request.profile_id, state.limits.session);
    if (!remote) return std::unexpected(BridgeError::bad_request(std::move(remote.error())));
    const Contour* contour = find_contour(**guard, request.profile_id);
    const Resource* cached =
        contour == nullptr ? nullptr : find_by_id(contour->snapshot.resources, request.resource_id);
    if (cached == nullptr) return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
    return RemoteResource{std::move(*remote), *cached};
}

}  // namespace

asio::awaitable<HttpAnswer> bridge_resources_handler(BridgeState state, AddUrlRequest request) {
    auto local = local_answer(state, request);
    if (!local) co_return bridge_error_response(local.error());
    if (*local) co_return std::move(**local);

    auto found = session_and_resource(state, request);
    if (!found) co_return bridge_error_response(found.error());
    Resource& resource = found->resource;
    auto added = resource_http_origin(resource, request.origin);
    if (!added) co_return bridge_error_response(BridgeError::bad_request(std::move(added.error())));
    // Listed already: neither the node nor the cache is touched, whatever the node holds meanwhile.
    if (!*added) co_return json_answer(200, added_reply(false));

    if (auto same = ensure_bridge_profile_unchanged(state, found->remote); !same)
        co_return bridge_error_response(same.error());
    auto updating = api_update_resource(found->remote.session, resource.id, resource.updated_at,
                                        resource.environment_id, resource.name, resource.template_id,
                                        resource.folder_id, resource.is_auth_source, resource.data, resource.icon_b64);
    auto updated = co_await std::move(updating);
    if (!updated) co_return bridge_error_response(BridgeError::bad_request(site_error_text(updated.error())));

    auto refreshing = refresh_contour_for_bridge(found->remote, state.store);
    const bool synced = co_await std::move(refreshing);
    json::JsonValue reply{
        {"cache_synced", synced}, {"changed", true}, {"resource", std::move(*updated)}, {"saved", true}};
    co_return json_answer(200, reply.dump());
}

}  // namespace quorvane
