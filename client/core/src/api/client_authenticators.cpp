#include "api/client_authenticators.hpp"

#include "api/client_sites.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

asio::awaitable<ApiRecord<AuthenticatorPage>> supported_page_only(asio::awaitable<ApiRecord<AuthenticatorPage>> call) {
    auto page = co_await std::move(call);
    if (page && (page->scope != "personal" || page->format != "totp-sha1-6-30")) {
        co_return std::unexpected(ApiError::invalid_response(std::string(unsupported_authenticator_api_text)));
    }
    co_return page;
}

}  // namespace

asio::awaitable<ApiRecord<Authenticator>> sites_request_with_timeout_authenticator(const ApiSession& session,
                                                                                  std::string method, std::string path,
                                                                                  std::optional<json::JsonValue> body,
                                                                                  CallLimits limits) {
    return as_record<Authenticator>(send_timed(session, std::move(method), std::move(path), std::move(body), limits),
                                    invalid_sites_response_text);
}

asio::awaitable<ApiRecord<AuthenticatorPage>> sites_request_with_timeout_authenticator_page(
    const ApiSession& session, std::string method, std::string path, std::optional<json::JsonValue> body,
    CallLimits limits) {
    return as_record<AuthenticatorPage>(
        send_timed(session, std::move(method), std::move(path), std::move(body), limits), invalid_sites_response_text);
}

asio::awaitable<ApiRecord<AuthenticatorPage>> api_list_authenticators(const ApiSession& session, CallLimits limits) {
    return supported_page_only(
        sites_request_with_timeout_authenticator_page(session, "GET", "/api/authenticators", std::nullopt, limits));
}

asio::awaitable<ApiRecord<Authenticator>> api_create_authenticator(const ApiSession& session,
                                                                   const NewAuthenticator& authenticator,
                                                                   CallLimits limits) {
    return sites_request_with_timeout_authenticator(session, "POST", "/api/authenticators",
                                                    json::write_value(authenticator), limits);
}

asio::awaitable<ApiResult> api_delete_authenticator(const ApiSession& session, std::int64_t authenticator_id,
                                                    CallLimits limits) {
    return sites_request_with_timeout_value(session, "DELETE", "/api/authenticators/" + path_id(authenticator_id),
                                            std::nullopt, limits);
}

std::expected<AuthenticatorPage, json::JsonError> authenticator_page_value_dispatch(const json::JsonValue& value) {
    return json::read_value<AuthenticatorPage>(value);
}

std::expected<Authenticator, json::JsonError> authenticator_value_dispatch(const json::JsonValue& value) {
    return json::read_value<Authenticator>(value);
}

}  // namespace quorvane
