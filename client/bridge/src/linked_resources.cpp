/*
 * Turns one request into a new resource and its link entry, either inside the vault or by calls to
 * the profile's node. prepare_under_lock does all the work that needs the lock and hands back
 * copies, so the handler can await the node after the guard is gone. A local profile's answer is
 * complete at that point. A remote one goes on to create the resource, create the entry and
 * refresh the cached contour, in that order.
 */
#include "linked_resources.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "api/client.hpp"
#include "api/client_entries.hpp"
#include "bridge_texts.hpp"
#include "store/field_rules.hpp"
#include "store/local_linked_resource.hpp"
#include "store/record_lists.hpp"
#include "store/resource_origin.hpp"
#include "sync/site_session.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using linked_resources::Request;

// Template ids belong to a contour, so the template is found by this slug and its id read from the
// match.
constexpr std::string_view web_template_slug = "web";
constexpr std::string_view link_entry_name = "Авторизация";

BridgeError refused(std::string_view text) { return BridgeError::bad_request(std::string(text)); }

// The new resource and its link entry, from copies of the cached contour's records.
struct LinkedRecords {
    ResourceFields resource;
    EntryFields link;
};

// The checks in their order, each answering at once; nothing is written.
std::expected<LinkedRecords, BridgeError> prepare_linked_resource(const VaultStore& store, const Request& request) {
    const Contour* contour = find_contour(store, request.profile_id);
    if (contour == nullptr) return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
    // The snapshot and the pointers found in it belong to the store and hold only while the caller
    // keeps the lock; the result is copied out of them.
    const Snapshot& snapshot = contour->snapshot;
    const Resource* source = find_by_id(snapshot.resources, request.source_resource_id);
    if (source == nullptr) return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
    if (!source->is_auth_source) return std::unexpected(refused(bridge_texts::not_an_auth_source));
    auto web = std::find_if(snapshot.templates.begin(), snapshot.templates.end(),
                            [](const Template& candidate) { return candidate.slug == web_template_slug; });
    if (web == snapshot.templates.end()) return std::unexpected(refused(bridge_texts::web_template_missing));
    auto origin = http_origin_of(request.origin);
    if (!origin) return std::unexpected(refused(bridge_texts::http_origin_needed));
    // The name stored is the one this check returns, not request.title.
    auto title = validate_item_name(request.title);
    if (!title) return std::unexpected(refused(bridge_texts::page_title_length));

    LinkedRecords records;
    // The values are positional: environment, name, template, folder, is_auth_source, data, icon.
    // With is_auth_source false, a later request that names the new resource as its source is
    // refused by the check above.
    records.resource = ResourceFields{source->environment_id,
                                      std::move(*title),
                                      web->id,
                                      source->folder_id,
                                      false,
                                      json::JsonValue::object({{"url", std::move(*origin)}}),
                                      ""};
    records.link.account.name = std::string(link_entry_name);
    records.link.auth_source_resource_id = request.source_resource_id;
    return records;
}

// What the one lock section leaves to do: the local answer, or the node's road with its session.
struct Prepared {
    LinkedRecords records;
    // On success exactly one of local_answer and remote is set; the handler relies on this when it
    // opens remote without a test.
    std::optional<HttpAnswer> local_answer;
    std::optional<RemoteSession> remote;
};

// cache_synced is true with no refresh because the records were saved in the store itself.
std::string local_reply(const LinkedResource& saved) {
    return json::JsonValue{{"cache_synced", true},
                           {"entry", json::write_value(saved.entry)},
                           {"resource", json::write_value(saved.resource)},
                           {"saved", true}}
        .dump();
}

// One lock section: the checks, then a local profile's edit and save, or a remote profile's session. The
// session comes from the same state of the vault as the copies sent to its node.
std::expected<Prepared, BridgeError> prepare_under_lock(const BridgeState& state, const Request& request) {
    // The guard lives until this function returns, so each return below, early or not, releases
    // the lock.
    auto guard = lock_bridge_store(state);
    if (!guard) return std::unexpected(guard.error());
    VaultStore& store = **guard;
    const Profile* profile = find_profile(store, request.profile_id);
    // An unknown profile gets a BadRequest with a text, while a known one without a cached contour
    // becomes NotFound in the checks below.
    if (profile == nullptr) return std::unexpected(refused(sync_texts::node_not_found));
    const bool local = profile->kind == ProfileKind::local;
    // Both kinds of profile pass these checks first, so a request they refuse neither edits the
    // store nor opens a session.
    auto records = prepare_linked_resource(store, request);
    if (!records) return std::unexpected(std::move(records.error()));
    Prepared prepared{std::move(*records), std::nullopt, std::nullopt};
    if (local) {
        auto saved =
            save_local_linked_resource(store, request.profile_id, prepared.records.resource, prepared.records.link);
        if (!saved) return std::unexpected(BridgeError::bad_request(saved.error().text()));
        prepared.local_answer = json_answer(200, local_reply(*saved));
        return prepared;
    }
    auto remote = open_remote_session(store, request.profile_id, state.limits.session);
    if (!remote) return std::unexpected(BridgeError::bad_request(std::move(remote.error())));
    prepared.remote = std::move(*remote);
    return prepared;
}

// The id of the node's new resource: an integer member "id" within the signed 64-bit range.
std::optional<std::int64_t> created_id(const json::JsonValue& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto id = reply.find("id");
    if (id == reply.end()) return std::nullopt;
    if (id->is_number_unsigned()) {
        auto value = id->get<std::uint64_t>();
        // Without this test the cast would wrap: 9223372036854775807 is still accepted, but
        // 9223372036854775808 would become a negative id.
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(value);
    }
    if (id->is_number_integer()) return id->get<std::int64_t>();
    // A string such as "7" or a number with a fraction ends here and counts as no id.
    return std::nullopt;
}

}  // namespace

// Serves a refused resource and a refused entry alike. The kinds without a status are answered
// before the switch, so api_status is read only for an Api error. Of the statuses, 404 alone
// becomes NotFound; the others become a BadRequest with a fixed text.
BridgeError linked_resource_error_text(const ApiError& error) {
    if (std::holds_alternative<ApiError::Network>(error.kind)) return refused(bridge_texts::node_unreachable);
    if (!std::holds_alternative<ApiError::Api>(error.kind)) return refused(bridge_texts::unexpected_node_reply);
    switch (error.api_status()) {
        case 400: return refused(bridge_texts::linked_data_refused);
        case 401:
        case 403: return refused(bridge_texts::node_change_denied);
        case 404: return BridgeError{BridgeError::Kind::NotFound};
        case 409: return refused(bridge_texts::resource_title_taken);
        default: return refused(bridge_texts::resource_not_created);
    }
}

// Both parameters are taken by value, so the coroutine owns them across its suspensions, whatever
// the caller does with its own.
asio::awaitable<HttpAnswer> bridge_linked_resource_handler(BridgeState state, Request request) {
    auto prepared = prepare_under_lock(state, request);
    if (!prepared) co_return bridge_error_response(prepared.error());
    if (prepared->local_answer) co_return std::move(*prepared->local_answer);
    // These references point into prepared, which stays in the coroutine's frame through all the
    // awaits below.
    const RemoteSession& remote = *prepared->remote;
    const ResourceFields& resource = prepared->records.resource;

    auto creating = api_create_resource(remote.session, resource.environment_id, resource.name, resource.template_id,
                                        resource.folder_id, resource.is_auth_source, resource.data, resource.icon_b64);
    auto created = co_await std::move(creating);
    if (!created) co_return bridge_error_response(linked_resource_error_text(created.error()));
    // A resource the node may have made without a usable id cannot be named for removal: it stays.
    auto id = created_id(*created);
    if (!id) co_return bridge_error_response(refused(bridge_texts::resource_without_id));

    // The entry is created inside the new resource, so this call needs the id from the first reply
    // and cannot start earlier.
    auto linking = api_create_entry(remote.session, *id, prepared->records.link);
    auto linked = co_await std::move(linking);
    if (!linked) {
        // linked keeps its error while the removal runs. If the entry got 403 and the removal
        // works, the answer is node_change_denied; if the removal fails too, link_not_created
        // replaces it.
        auto removing = api_delete_resource(remote.session, *id);
        auto removed = co_await std::move(removing);
        if (!removed) co_return bridge_error_response(refused(bridge_texts::link_not_created));
        co_return bridge_error_response(linked_resource_error_text(linked.error()));
    }

    auto refreshing = refresh_contour_for_bridge(remote, state.store);
    // Both records are on the node by now, so a failed refresh is no error: the answer is still
    // 200 with saved true, and only cache_synced turns false.
    const bool synced = co_await std::move(refreshing);
    json::JsonValue reply{
        {"cache_synced", synced}, {"entry", std::move(*linked)}, {"resource", std::move(*created)}, {"saved", true}};
    co_return json_answer(200, reply.dump());
}

}  // namespace quorvane
