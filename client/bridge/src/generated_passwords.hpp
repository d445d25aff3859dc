#pragma once
// POST /api/v1/generated-password: a password the extension generated on a page goes into the node's
// history of generated passwords of one remote profile's user, then the profile's contour is refreshed so
// that the cache gets the new item. The bridge keeps no generated password of its own.
//
//   {"profile_id":"p","profile_username":"ada","server_url":"https://node","password":"s3cr3t!"}
//   → POST /api/generated-passwords {"comment":null,"passwords":["s3cr3t!"]}
//   → 200 {"cache_synced":true,"saved":true}

#include <boost/asio/awaitable.hpp>

#include <string>

#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane::generated_passwords {

// profile_username and server_url are what the extension believes of the profile: only a check.
struct SaveRequest {
    std::string profile_id;
    std::string profile_username;
    std::string server_url;
    std::string password;
};

// 4 to 256 characters (Unicode scalar values), checked before the store is touched.
bool has_generated_password_length(std::string_view password);

}  // namespace quorvane::generated_passwords

namespace quorvane {

// The store lock is held only to check the request against the profile and copy its session.
boost::asio::awaitable<HttpAnswer> bridge_generated_password_handler(BridgeState state,
                                                                     generated_passwords::SaveRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<generated_passwords::SaveRequest> {
    static constexpr std::string_view name = "SaveRequest";
    static constexpr auto members = std::tuple{
        field<&generated_passwords::SaveRequest::profile_id>("profile_id"),
        field<&generated_passwords::SaveRequest::profile_username>("profile_username"),
        field<&generated_passwords::SaveRequest::server_url>("server_url"),
        field<&generated_passwords::SaveRequest::password>("password"),
    };
};

}  // namespace quorvane::json
