/*
 * Carries an API request through nested layers: an optional time limit, the certificate check of a
 * pinned session, the repeat after a fresh sign-in, and the single HTTP exchange that turns a
 * reply into a JSON value or an ApiError. Failures come back through the same layers as values.
 * The session is held by reference throughout, and the token renewed in it serves later calls too.
 * The first attempt works on a copy of the body so that a second can be made, and the texts of
 * both are wiped once they have served.
 */
#include "api/client_transport.hpp"

#include "common/wipe.hpp"
#include "json/record_mapping.hpp"
#include "json/value_wipe.hpp"
#include "net/time_limit.hpp"
#include "sync/sync.hpp"

#include <algorithm>

namespace quorvane {
namespace {

namespace asio = boost::asio;

// The status is read only after `!result`, because error() on a result that holds a value is
// undefined.
bool is_refused_token(const ApiResult& result) { return !result && result.error().api_status() == 401; }

// One exchange; the texts it makes of a request's body and reads of a reply are wiped (either may hold a
// secret: a password sent to the node, or one it sends back), the value read from the reply aside.
asio::awaitable<ApiResult> exchange_once(const ApiSession& session, std::string token, std::string method,
                                         std::string path, const json::JsonValue* body) {
    if (!is_http_method(method)) {
        co_return std::unexpected(ApiError::invalid_response("bad method: " + std::string(invalid_method_text)));
    }
    HttpRequest request{.method = std::move(method),
                        .url = session.base_url + path,
                        .headers = {{"Authorization", "Bearer " + token, true}},
                        .body = std::nullopt,
                        .limit = std::nullopt,
                        .read_body_for = [](std::uint16_t status) { return status != 204; }};
    if (body) {
        request.headers.push_back({"Content-Type", "application/json", false});
        request.body = json::write_value_text(*body);
    }
    auto reply = co_await http_send(session.http_client, std::move(request));
    wipe(request.body);  // what a move leaves of it
    if (!reply) {
        // A reply that broke off while its body was being read counts as unreadable, not as a
        // network failure; the status is 0 when the failure carries none.
        if (reply.error().phase == HttpFailure::Phase::Body) {
            co_return std::unexpected(ApiError::not_json(reply.error().status.value_or(0)));
        }
        co_return std::unexpected(ApiError::network(reply.error().full_text()));
    }
    // Set before the first return that follows, so the reply's text is wiped on each way out
    // below.
    WipeOnExit wipe_reply(reply->body);
    // Must come before the parse: a 204 has no body, and empty text is not a JSON value.
    if (reply->status == 204) co_return json::JsonValue();
    auto value = json::read_text<json::JsonValue>(reply->body);
    // Parsing comes before the status test, so a 502 with an HTML page ends as not_json(502) and
    // not as an API error.
    if (!value) co_return std::unexpected(ApiError::not_json(reply->status));
    if (reply->status >= 200 && reply->status <= 299) co_return std::move(*value);
    // The message has to be taken out before the next line wipes the texts it is read from.
    auto error = ApiError::api(reply->status, reply_error_message(*value));
    json::wipe_value_texts(*value);
    co_return std::unexpected(std::move(error));
}

}  // namespace

asio::awaitable<ApiResult> send_once(const ApiSession& session, std::string token, std::string method, std::string path,
                                     std::optional<json::JsonValue> body) {
    // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
    auto exchange =
        exchange_once(session, std::move(token), std::move(method), std::move(path), body ? &*body : nullptr);
    auto result = co_await std::move(exchange);
    // The exchange reads the body through a pointer into this frame, so the wipe has to wait until
    // it has finished.
    if (body) json::wipe_value_texts(*body);
    co_return result;
}

asio::awaitable<ApiResult> send_with_relogin(const ApiSession& session, std::string method, std::string path,
                                             std::optional<json::JsonValue> body) {
    // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
    std::string token = current_token(session);
    // `method`, `path` and `body` are passed as copies here, since the repeat below may still need
    // them.
    auto first = co_await send_once(session, std::move(token), method, path, body);
    if (!is_refused_token(first) || !session.credentials) {
        if (body) json::wipe_value_texts(*body);  // the copy kept for a repeat
        co_return first;
    }
    const SavedCredentials& saved = *session.credentials;
    auto signed_in =
        co_await login(saved.server_url, saved.username, saved.password, session.fingerprint, session.limits);
    // When the new sign-in fails, the caller gets the node's first 401 and not the sign-in's own
    // error.
    if (!signed_in) {
        if (body) json::wipe_value_texts(*body);
        co_return first;
    }
    // The new token goes into the session first and is then read back from there, as the string in
    // `signed_in` has been moved away.
    replace_token(session, std::move(signed_in->token));
    std::string renewed = current_token(session);
    // The result is returned as it is, even a second 401, so one call signs in again at most once.
    co_return co_await send_once(session, std::move(renewed), std::move(method), std::move(path), std::move(body));
}

asio::awaitable<ApiResult> new_send_with_relogin_future(const ApiSession& session, std::string method, std::string path,
                                                        std::optional<json::JsonValue> body) {
    // Not a coroutine itself: the arguments move into the awaitable it returns, so nothing in it
    // refers to this function's parameters except the caller's session.
    return send_with_relogin(session, std::move(method), std::move(path), std::move(body));
}

asio::awaitable<ApiResult> send_api_request(const ApiSession& session, std::string method, std::string path,
                                            std::optional<json::JsonValue> body) {
    if (session.fingerprint) {
        TlsLimits check_limits{session.limits.request};
        auto pinned = co_await verify_pinned_certificate(session.base_url, *session.fingerprint, check_limits);
        // Whatever error the check gives, the caller sees this one text, and the request with its
        // token is not begun.
        if (!pinned) co_return std::unexpected(ApiError::network("TLS certificate changed"));
    }
    co_return co_await send_with_relogin(session, std::move(method), std::move(path), std::move(body));
}

asio::awaitable<ApiResult> send_api_request_typed(const ApiSession& session, std::string method, std::string path,
                                                  std::optional<json::JsonValue> body) {
    return send_api_request(session, std::move(method), std::move(path), std::move(body));
}

asio::awaitable<ApiResult> with_request_timeout(const ApiSession& session, std::string method, std::string path,
                                                std::optional<json::JsonValue> body, std::chrono::milliseconds limit,
                                                std::string expiry_text) {
    auto request = send_api_request(session, std::move(method), std::move(path), std::move(body));
    // The limit spans the certificate check, both attempts and the sign-in between them. The outer
    // result tells whether time ran out, the inner one is the request's own.
    auto result = co_await within(std::move(request), limit);
    if (!result) co_return std::unexpected(ApiError::network(std::move(expiry_text)));
    co_return std::move(*result);
}

asio::awaitable<ApiResult> with_request_timeout(const ApiSession& session, std::string method, std::string path,
                                                std::optional<json::JsonValue> body, std::uint64_t seconds,
                                                std::string expiry_text) {
    // The cap keeps the step to milliseconds within 64 bits: 100,000,000 s become 100,000,000,000
    // ms, while an uncapped 64-bit count could overflow. 30 s pass unchanged as 30,000 ms.
    auto limit = std::chrono::seconds(std::min<std::uint64_t>(seconds, 100'000'000));
    return with_request_timeout(session, std::move(method), std::move(path), std::move(body),
                                std::chrono::duration_cast<std::chrono::milliseconds>(limit), std::move(expiry_text));
}

}  // namespace quorvane
