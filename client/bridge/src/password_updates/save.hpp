#pragma once
// POST /api/v1/password-update: the candidate the user picked after the check gets the new password where
// it lives. The candidate is found again in the cache by the check's rules, and its change stamp and
// profile must be those the check answered. A personal account is changed in the vault alone; a personal
// site through the node's site call; a shared entry through the node's entry call, sent whole with the
// one-time secret and note the node holds at that moment. A node write is followed by a refresh of the
// profile's contour, whose outcome the reply tells.
//
//   {"profile_id":"p","kind":"entry","record_id":4,"origin":"https://a.example","username":"ann",
//    "password":"new","expected_updated_at":"2026-01-01T00:00:00Z","profile_username":"ada",
//    "server_url":"https://node"}
//   → 200 {"cache_synced":true,"saved":true}

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "api/api_error.hpp"
#include "bridge/bridge_answers.hpp"
#include "bridge/http_server.hpp"
#include "bridge/online_entry.hpp"
#include "bridge/password_updates/check.hpp"
#include "json/json_value.hpp"
#include "json/record_mapping.hpp"

namespace quorvane {

// What the extension sends back of the candidate it chose, with the new password.
struct UpdateRequest {
    std::string expected_updated_at;
    std::string profile_username;
    std::string server_url;
    CredentialRequest record;
    CheckRequest check;
};

// The chosen candidate as the cache holds it now: NotFound when the page no longer matches it,
// UpdateForbidden when it is no candidate, CredentialChanged when its stamp is empty or differs or its
// profile's user name or node address differ. Takes the store lock for reading and releases it.
std::expected<UpdateCandidate, BridgeError> resolve_update_candidate(const BridgeState& state,
                                                                     const UpdateRequest& request);

// The new password of a personal account, checked and saved under one holding of the store lock. Any
// failure of the write leaves the accounts as they were and answers StoreBusy.
std::expected<json::JsonValue, BridgeError> update_personal_account_password(const BridgeState& state,
                                                                             const UpdateRequest& request);

// A failed node call of this route: 400 the input text, 401 (after the sign-in again) and 403 forbidden,
// 409 changed, anything else NodeRequired. The node's own text is never passed on.
BridgeError map_password_update_status(const ApiError& error);

// {"cache_synced":…,"saved":true}; the store lock is never held across a node call.
boost::asio::awaitable<std::expected<json::JsonValue, BridgeError>> bridge_password_update_save(BridgeState state,
                                                                                                UpdateRequest request);

boost::asio::awaitable<HttpAnswer> bridge_password_update_handler(BridgeState state, UpdateRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<UpdateRequest> {
    static constexpr std::string_view name = "UpdateRequest";
    static constexpr auto members = std::tuple{
        field<&UpdateRequest::expected_updated_at>("expected_updated_at"),
        field<&UpdateRequest::profile_username>("profile_username"),
        field<&UpdateRequest::server_url>("server_url"),
        embed<&UpdateRequest::record>(),
        embed<&UpdateRequest::check>(),
    };
};

}  // namespace quorvane::json
