#pragma once
// The node's personal authenticator calls (list, create, delete) and their records. The list proves that
// the node offers the one code format the client computes: a page whose scope is not exactly "personal"
// or whose format is not exactly "totp-sha1-6-30" is "Unsupported authenticator API". The calls are timed
// like the site calls and share their reading text, "Invalid sites response"; users see every failure
// only through authenticator_error_text.
//
//   auto created = co_await api_create_authenticator(session, {.url = u, .name = n, .secret = s});

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/api_texts.hpp"
#include "api/timed_call.hpp"
#include "json/record_mapping.hpp"
#include "records/sites.hpp"

namespace quorvane {

struct NewAuthenticator {
    std::string url;
    std::string name;
    std::string secret;  // base32
    bool operator==(const NewAuthenticator&) const = default;
};

struct AuthenticatorPage {
    std::vector<Authenticator> authenticators;
    std::uint64_t total = 0;
    std::string scope;
    std::string format;
    bool operator==(const AuthenticatorPage&) const = default;
};

inline constexpr std::string_view unsupported_authenticator_api_text = api_texts::unsupported_authenticator_api;

boost::asio::awaitable<ApiRecord<AuthenticatorPage>> api_list_authenticators(const ApiSession& session,
                                                                             CallLimits limits = {});
boost::asio::awaitable<ApiRecord<Authenticator>> api_create_authenticator(const ApiSession& session,
                                                                          const NewAuthenticator& authenticator,
                                                                          CallLimits limits = {});
// The reply unchanged (null for a 204); callers drop it.
boost::asio::awaitable<ApiResult> api_delete_authenticator(const ApiSession& session, std::int64_t authenticator_id,
                                                           CallLimits limits = {});

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<NewAuthenticator> {
    static constexpr std::string_view name = "NewAuthenticator";
    static constexpr auto members = std::tuple{
        field<&NewAuthenticator::url>("url"),
        field<&NewAuthenticator::name>("name"),
        field<&NewAuthenticator::secret>("secret"),
    };
};

template <>
struct Record<AuthenticatorPage> {
    static constexpr std::string_view name = "AuthenticatorPage";
    static constexpr auto members = std::tuple{
        field<&AuthenticatorPage::authenticators>("authenticators"),
        field<&AuthenticatorPage::total>("total"),
        field<&AuthenticatorPage::scope>("scope"),
        field<&AuthenticatorPage::format>("format"),
    };
};

}  // namespace quorvane::json
