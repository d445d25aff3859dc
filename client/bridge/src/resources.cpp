#include "resources.hpp"

#include "address_matching.hpp"
#include "api/client.hpp"
#include "sites.hpp"
#include "store/local_or_remote.hpp"
#include "store/local_resources.hpp"
#include "store/record_lists.hpp"
#include "sync/site_session.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

std::string added_reply(bool changed) {
    return json::JsonValue{{"cache_synced", true}, {"changed", changed}, {"saved", true}}.dump();
}

// Under the reading lock: a local profile whose resource lists the origin already, or refuses it, is
// answered without taking the writing lock (nothing is written, no change counted, so the lookup keeps its
// published view). None when the edit is needed or the profile is not local; an unusable store is the
// fork's to refuse.
std::optional<HttpAnswer> answer_without_edit(const BridgeState& state, const AddUrlRequest& request) {
    auto reading = read_bridge_store(state);
    if (!reading) return std::nullopt;
    const VaultStore& store = **reading;
    const Profile* profile = find_profile(store, request.profile_id);
    if (profile == nullptr || profile->kind != ProfileKind::local) return std::nullopt;
    auto missing = local_resource_url_missing(store, request.profile_id, request.resource_id, request.origin);
    if (!missing) return bridge_error_response(BridgeError::bad_request(missing.error().text()));
    if (*missing) return std::nullopt;
    return json_answer(200, added_reply(false));
}

// The local road, under the lock that chose it: the contour edited and saved, or the store's text.
HttpAnswer add_url_locally(VaultStore& store, const AddUrlRequest& request) {
    auto added = add_local_resource_url(store, request.profile_id, request.resource_id, request.origin);
    if (!added) return bridge_error_response(BridgeError::bad_request(added.error().text()));
    return json_answer(200, added_reply(*added));
}

struct RemoteResource {
    RemoteSession remote;
    Resource resource;  // as cached
};

// The remote road's first section: a session from the profile (an id that no profile bears is refused
// here with "Узел не найден"), and the cached resource copied whole.
std::expected<RemoteResource, BridgeError> session_and_resource(const BridgeState& state,
                                                                const AddUrlRequest& request) {
    auto guard = state.store->lock_reading();
    if (!guard) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    auto remote = open_remote_session(**guard, request.profile_id, state.limits.session);
    if (!remote) return std::unexpected(BridgeError::bad_request(std::move(remote.error())));
    const Contour* contour = find_contour(**guard, request.profile_id);
    const Resource* cached =
        contour == nullptr ? nullptr : find_by_id(contour->snapshot.resources, request.resource_id);
    if (cached == nullptr) return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
    return RemoteResource{std::move(*remote), *cached};
}

// The remote road, once the lock that chose it is released: the node is never awaited under the lock. A
// failure answers the bridge's own statuses (404 for a resource the cache lacks, 500 for a broken lock)
// and the sites route's texts for the node's refusals.
asio::awaitable<HttpAnswer> add_url_remotely(BridgeState state, AddUrlRequest request) {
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

}  // namespace

asio::awaitable<HttpAnswer> bridge_resources_handler(BridgeState state, AddUrlRequest request) {
    if (auto answered = answer_without_edit(state, request)) co_return std::move(*answered);
    co_return co_await await_local_or_remote<HttpAnswer>(
        state.store, request.profile_id, [&](VaultStore& store) { return add_url_locally(store, request); },
        [&] { return add_url_remotely(state, request); },
        [](const StoreAccessError& error) { return bridge_error_response(bridge_store_refusal(error)); });
}

}  // namespace quorvane
