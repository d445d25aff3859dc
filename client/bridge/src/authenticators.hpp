#pragma once
// The extension's one-time codes: the current codes of every cached authenticator and of one (from the
// vault alone, computed here), and the creation and deletion of an authenticator on a node after the node
// proved it offers personal codes in the client's one format, the cache brought up to date after.
//
//   GET  /api/v1/authenticators → {"now":…,"records":[{"code":…,"id":…,"name":…,"profile_id":…,
//                                   "profile_name":…,"url":…,"valid_until":…}]}
//   POST /api/v1/authenticator-code {"profile_id":"p","id":3} → {"code":"287082","valid_until":90}

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "api/client_authenticators.hpp"
#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

// One record of a profile: the code route and the delete route name an authenticator with it.
struct RecordRequest {
    std::string profile_id;
    std::int64_t id = 0;
};

namespace authenticators {

// username and server_url are what the extension believes of the profile: only a check.
struct SaveRequest {
    std::string profile_id;
    std::string username;
    std::string server_url;
    NewAuthenticator authenticator;
};

}  // namespace authenticators

// The reading routes hold the store lock until their reply is built: all codes of one reply come from one
// state of the vault at one second.
HttpAnswer bridge_authenticator_codes_handler(const BridgeState& state);
HttpAnswer bridge_authenticator_code_handler(const BridgeState& state, const RecordRequest& request);
// The writing routes never hold the lock across a node call.
boost::asio::awaitable<HttpAnswer> bridge_authenticator_create(BridgeState state, authenticators::SaveRequest request);
boost::asio::awaitable<HttpAnswer> bridge_authenticator_delete(BridgeState state, RecordRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<RecordRequest> {
    static constexpr std::string_view name = "RecordRequest";
    static constexpr auto members = std::tuple{
        field<&RecordRequest::profile_id>("profile_id"),
        field<&RecordRequest::id>("id"),
    };
};

template <>
struct Record<authenticators::SaveRequest> {
    static constexpr std::string_view name = "SaveRequest";
    static constexpr auto members = std::tuple{
        field<&authenticators::SaveRequest::profile_id>("profile_id"),
        field<&authenticators::SaveRequest::username>("username"),
        field<&authenticators::SaveRequest::server_url>("server_url"),
        embed<&authenticators::SaveRequest::authenticator>(),
    };
};

}  // namespace quorvane::json
