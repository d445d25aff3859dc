/*
 * Sends the two import calls through one helper, which makes a confirmed request and reads its
 * reply as a Receipt; the calls differ in method, path and body. The status call also checks its
 * identifier first and turns a 404 into an empty optional.
 */
#include "api/resource_import/remote.hpp"

namespace quorvane {

namespace asio = boost::asio;

bool is_lower_hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The length is compared first, so an empty text or one of 31 or 33 characters fails before the
// loop.
bool is_operation_identifier(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!is_lower_hex_char(c)) return false;
    }
    return true;
}

asio::awaitable<ApiRecord<Receipt>> import_request_with_timeout(const ApiSession& session, std::string method,
                                                                std::string path, std::optional<json::JsonValue> body,
                                                                CallLimits limits) {
    // Only limits.confirmed counts here; limits.timed has no effect. The session is passed on by
    // reference to a coroutine, so it must outlive the awaited call.
    return as_record<Receipt>(send_confirmed(session, std::move(method), std::move(path), std::move(body),
                                             limits.confirmed, std::string(import_texts::unconfirmed)),
                              import_texts::unsupported);
}

asio::awaitable<ApiRecord<Receipt>> api_start_resource_import(const ApiSession& session, ImportRequest request,
                                                              CallLimits limits) {
    return import_request_with_timeout(session, "POST", "/api/resource-imports", import_request_to_value(request),
                                       limits);
}

asio::awaitable<ApiRecord<std::optional<Receipt>>> api_resource_import_status(const ApiSession& session,
                                                                              std::string operation_id,
                                                                              CallLimits limits) {
    // Checked before the identifier joins the path: what passes holds no slash, percent sign or
    // question mark, so it needs no escaping.
    if (!is_operation_identifier(operation_id)) {
        return refused<std::optional<Receipt>>(
            ApiError::invalid_response(std::string(import_texts::invalid_operation_id)));
    }
    return none_when_not_found(
        import_request_with_timeout(session, "GET", "/api/resource-imports/" + operation_id, std::nullopt, limits));
}

}  // namespace quorvane
