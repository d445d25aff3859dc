/*
 * Exports a catalog item as a bundle, imports a bundle and asks how an import stands, each as a
 * confirmed request. The calls go through copy_request, which reads the reply as a record, and
 * beneath it send_copy, which first turns non-JSON 404 and 405 errors into the unsupported error.
 * That order lets the status call tell a node without the copy routes from one that does not know
 * the operation.
 */
#include "api/client_catalog_copy.hpp"

#include "api/resource_import/remote.hpp"

#include <variant>

namespace quorvane {
namespace {

namespace asio = boost::asio;

// A node without the copy's routes answers them without JSON: that reads as the copy being unsupported.
asio::awaitable<ApiResult> send_copy(const ApiSession& session, std::string method, std::string path,
                                     std::optional<json::JsonValue> body, CallLimits limits) {
    auto sending = send_confirmed(session, std::move(method), std::move(path), std::move(body), limits.confirmed,
                                  std::string(api_texts::catalog_copy_unconfirmed));
    auto reply = co_await std::move(sending);
    if (!reply) co_return std::unexpected(map_copy_not_found_error(std::move(reply.error())));
    co_return reply;
}

// The copy's reply read as T; a reply that does not read is the copy being unsupported as well.
template <class T>
asio::awaitable<ApiRecord<T>> copy_request(const ApiSession& session, std::string method, std::string path,
                                           std::optional<json::JsonValue> body, CallLimits limits) {
    return as_record<T>(send_copy(session, std::move(method), std::move(path), std::move(body), limits),
                        copy_texts::unsupported);
}

}  // namespace

ApiError copy_unsupported_error() { return ApiError::invalid_response(std::string(copy_texts::unsupported)); }

ApiError map_copy_not_found_error(ApiError error) {
    if (const auto* not_json = std::get_if<ApiError::NotJson>(&error.kind)) {
        // A 404 page in HTML becomes the unsupported error, while a non-JSON 502 or a 404 with a
        // JSON error comes back unchanged.
        if (not_json->status == 404 || not_json->status == 405) return copy_unsupported_error();
    }
    return error;
}

json::JsonValue copy_bundle_to_value(const CopyBundle& bundle) {
    json::JsonValue value = json::write_value(bundle);
    // Reading accepts a bundle without this member and falls back to an empty list, so leaving it
    // out loses nothing on a round trip.
    if (bundle.autofill_policies.empty()) value.erase("autofill_policies");
    return value;
}

std::expected<CopyBundle, json::JsonError> read_copy_bundle(const json::JsonValue& value) {
    return json::read_value<CopyBundle>(value);
}

asio::awaitable<ApiRecord<CopyBundle>> api_export_catalog(const ApiSession& session, std::string kind, std::int64_t id,
                                                          CallLimits limits) {
    json::JsonValue body{{"id", id}, {"kind", std::move(kind)}};
    return copy_request<CopyBundle>(session, "POST", "/api/catalog-exports", std::move(body), limits);
}

asio::awaitable<ApiRecord<CopyReceipt>> api_import_catalog(const ApiSession& session, std::string operation_id,
                                                           const CopyTarget& destination, CopyBundle bundle,
                                                           CallLimits limits) {
    json::JsonValue body{{"bundle", copy_bundle_to_value(bundle)},
                         {"destination", json::write_value(destination)},
                         {"operation_id", std::move(operation_id)}};
    // A by-value parameter may live until the end of the caller's full expression, which under
    // co_await spans the whole request, so without this the records could stay in memory beside
    // their JSON form.
    bundle = CopyBundle{};  // its records are no longer needed once written
    return copy_request<CopyReceipt>(session, "POST", "/api/catalog-imports", std::move(body), limits);
}

asio::awaitable<ApiRecord<std::optional<CopyReceipt>>> api_catalog_import_status(const ApiSession& session,
                                                                                 std::string operation_id,
                                                                                 CallLimits limits) {
    // Checked before the identifier is joined to the path as it stands. `refused` hands the error
    // back as an awaitable, so callers receive it like a failed request.
    if (!is_operation_identifier(operation_id)) {
        return refused<std::optional<CopyReceipt>>(
            ApiError::invalid_response(std::string(copy_texts::invalid_operation_id)));
    }
    // Only a 404 with a JSON error can still count as not found here. send_copy has already
    // replaced a non-JSON 404, so a node without the routes gives an error, not none.
    return none_when_not_found(
        copy_request<CopyReceipt>(session, "GET", "/api/catalog-imports/" + operation_id, std::nullopt, limits));
}

}  // namespace quorvane
