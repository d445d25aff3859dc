/*
 * Lists, creates and deletes personal authenticators through timed calls, and lets a listed page
 * through only when its scope and code format are the supported ones.
 */
#include "api/client_authenticators.hpp"

#include "api/client_sites.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

asio::awaitable<ApiRecord<AuthenticatorPage>> supported_page_only(asio::awaitable<ApiRecord<AuthenticatorPage>> call) {
    // An awaitable is move-only and can be awaited once.
    auto page = co_await std::move(call);
    // A failed call has no page to look into, so `page` is tested first and the call's own error
    // is returned as it came. One mismatch is enough: scope "personal" with another format is
    // refused, even when the page lists no authenticators.
    if (page && (page->scope != "personal" || page->format != "totp-sha1-6-30")) {
        co_return std::unexpected(ApiError::invalid_response(std::string(unsupported_authenticator_api_text)));
    }
    co_return page;
}

}  // namespace

asio::awaitable<ApiRecord<AuthenticatorPage>> api_list_authenticators(const ApiSession& session, CallLimits limits) {
    return supported_page_only(
        sites_request<AuthenticatorPage>(session, "GET", "/api/authenticators", std::nullopt, limits));
}

asio::awaitable<ApiRecord<Authenticator>> api_create_authenticator(const ApiSession& session,
                                                                   const NewAuthenticator& authenticator,
                                                                   CallLimits limits) {
    return sites_request<Authenticator>(session, "POST", "/api/authenticators", json::write_value(authenticator),
                                        limits);
}

asio::awaitable<ApiResult> api_delete_authenticator(const ApiSession& session, std::int64_t authenticator_id,
                                                    CallLimits limits) {
    return send_timed(session, "DELETE", "/api/authenticators/" + path_id(authenticator_id), std::nullopt, limits);
}

}  // namespace quorvane
