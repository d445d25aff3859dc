/*
 * Runs a request under one overall limit. The timed form passes the caller's session straight on;
 * the confirmed form works on a widened copy and afterwards brings a renewed token back.
 */
#include "api/timed_call.hpp"

#include <memory>

namespace quorvane {
namespace {

namespace asio = boost::asio;

// The copy gets its own mutex and token, so a renewal during the call changes only the copy until
// send_confirmed writes it back.
ApiSession widened_session(const ApiSession& session, std::chrono::milliseconds limit) {
    HttpClient client = session.http_client;  // shares the idle connections
    client.total_limit = limit;
    SessionLimits limits = session.limits;
    // Set beside the client's total_limit, since either one left at its old value could still end
    // a request early.
    limits.request = limit;
    return ApiSession{session.base_url,
                      std::move(client),
                      std::make_unique<PoisonableMutex<std::string>>(current_token(session)),
                      session.fingerprint,
                      session.credentials,
                      limits};
}

}  // namespace

asio::awaitable<ApiResult> send_timed(const ApiSession& session, std::string method, std::string path,
                                      std::optional<json::JsonValue> body, CallLimits limits) {
    return with_request_timeout(session, std::move(method), std::move(path), std::move(body), limits.timed,
                                std::string(api_texts::request_timed_out));
}

asio::awaitable<ApiResult> send_confirmed(const ApiSession& session, std::string method, std::string path,
                                          std::optional<json::JsonValue> body, std::chrono::milliseconds limit,
                                          std::string expiry_text) {
    ApiSession widened = widened_session(session, limit);
    // Taken before the request, as the value to compare with afterwards.
    std::string sent_token = current_token(widened);
    auto result = co_await with_request_timeout(widened, std::move(method), std::move(path), std::move(body), limit,
                                                std::move(expiry_text));
    // Runs for a failed result too. An unchanged token is not written back, as that could
    // overwrite a newer one another call had put into the session meanwhile.
    if (std::string renewed = current_token(widened); renewed != sent_token) replace_token(session, std::move(renewed));
    co_return result;
}

}  // namespace quorvane
