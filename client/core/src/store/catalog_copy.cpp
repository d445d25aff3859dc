/*
 * Copies a part of a catalog between two nodes by exporting from one and importing into the other.
 * Sessions for both are prepared in one read of the store, then the network calls run without it.
 * A receipt already known to the destination skips both export and import, and either way the
 * reply goes through the same final step for the destination profile.
 */
#include "store/catalog_copy.hpp"

#include <utility>

#include "api/client_catalog_copy.hpp"
#include "store/remote_session.hpp"
#include "store/store_command_texts.hpp"
#include "store/write_result.hpp"

namespace quorvane {
namespace {

namespace texts = store_command_texts;

// Makes two spellings of one node comparable: "node//" and "node/" both become "node", and a text
// of slashes alone becomes empty, where the loop stops.
std::string without_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// Owns both sessions, so they outlive the store guard they were built under and last through the
// network calls.
struct CopySessions {
    ApiSession source;
    ApiSession destination;
};

// Checks both profiles before it builds a session. The guard lives only in this function, so it is
// gone before the caller first awaits a node.
std::expected<CopySessions, std::string> open_copy_sessions(const SharedVaultStore& state, const CopyRequest& request,
                                                            const SessionLimits& limits) {
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    const VaultStore& store = **guard;
    auto source = require_profile(store, request.source_profile_id);
    if (!source) return fail_with(source.error());
    auto destination = require_profile(store, request.destination_profile_id);
    if (!destination) return fail_with(destination.error());
    // A local profile has no second node to talk to, and two profiles may point to the same server
    // under different ids, so the addresses are compared and not the profile ids.
    if (profile_is_local(*source) || profile_is_local(*destination) ||
        without_trailing_slashes(source->server_url) == without_trailing_slashes(destination->server_url)) {
        return std::unexpected(std::string(texts::copy_same_node));
    }
    auto source_session = session_for_profile(store, request.source_profile_id, limits);
    if (!source_session) return std::unexpected(std::move(source_session.error()));
    auto destination_session = session_for_profile(store, request.destination_profile_id, limits);
    if (!destination_session) return std::unexpected(std::move(destination_session.error()));
    return CopySessions{std::move(*source_session), std::move(*destination_session)};
}

// The prefix tells the user which of the two nodes failed, since the error text alone does not.
std::string at_node(std::string_view prefix, const ApiError& error) { return std::string(prefix) + error.text(); }

}  // namespace

boost::asio::awaitable<CommandResult> copy_catalog_part(SharedVaultStore state, CopyRequest request,
                                                        CopyLimits limits) {
    auto sessions = open_copy_sessions(state, request, limits.session);
    if (!sessions) co_return std::unexpected(std::move(sessions.error()));
    // Asked before the export: if an earlier attempt was imported but its answer was lost, the
    // same operation id finds the receipt here. A failed question ends the command, because going
    // on could import twice.
    auto known = co_await api_catalog_import_status(sessions->destination, request.operation_id, limits.call);
    if (!known) co_return std::unexpected(at_node(texts::copy_destination_prefix, known.error()));
    CopyReceipt receipt;
    // Two layers: known itself tells whether the call succeeded, and the optional inside tells
    // whether the destination has a receipt for this id.
    if (*known) {
        receipt = std::move(**known);
    } else {
        auto bundle = co_await api_export_catalog(sessions->source, request.kind, request.id, limits.call);
        if (!bundle) co_return std::unexpected(at_node(texts::copy_source_prefix, bundle.error()));
        const CopyTarget destination{request.destination_kind, request.destination_id};
        // The import carries the same operation id as the status question, which is what lets a
        // later repeat find it.
        auto imported = co_await api_import_catalog(sessions->destination, request.operation_id, destination,
                                                    std::move(*bundle), limits.call);
        if (!imported) co_return std::unexpected(at_node(texts::copy_destination_prefix, imported.error()));
        receipt = std::move(*imported);
    }
    json::JsonValue reply = json::write_value(receipt);
    // The session is passed from the coroutine's own frame, where it stays alive until the awaited
    // step ends.
    co_return co_await finish_remote_write(std::move(state), std::move(request.destination_profile_id),
                                           sessions->destination, std::move(reply));
}

}  // namespace quorvane
