#pragma once
// The address rules of one cached credential, kept on the node: POST /api/v1/autofill-policy reads them
// with what the extension's editor shows beside them, POST /api/v1/autofill-policy-save replaces them
// under the update time the user started from and refreshes the contour (or, when no snapshot comes,
// writes the committed rules into the cache itself). Only remote profiles; the cache alone answers nothing.
//
//   {"profile_id":"p","kind":"entry","record_id":9}
//   → GET /api/autofill-policies/resource/5
//   → {"can_write":true,"fallback_urls":["https://a.example"],"ok":true,"owner_name":"db","policy":{…},
//      "profile_name":"Node","profile_username":"ada","server_url":"https://node"}
//
// An entry or personal account has the rules of its resource, or of the page's matched resource when that
// one takes its authorization from the credential's resource; a personal site has rules of its own.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_error.hpp"
#include "api/client_autofill_policies.hpp"
#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"
#include "online_entry.hpp"
#include "records/autofill.hpp"
#include "sync/site_session.hpp"

namespace quorvane {

// The body of both routes; the read route ignores the last four members.
struct PolicyRequest {
    std::optional<std::int64_t> matched_resource_id;
    std::optional<std::string> profile_username;
    std::optional<std::string> server_url;
    std::optional<std::vector<UriRule>> rules;  // absent differs from an empty list
    std::optional<std::string> expected_updated_at;
    CredentialRequest credential;
};

// The request's profile as stored when it was resolved, its session, and the record the node keys the
// rules by.
struct ResolvedPolicyTarget {
    RemoteSession remote;
    PolicyOwner owner = PolicyOwner::resource;
    std::int64_t record_id = 0;
};

// On one committed version of the store.
std::expected<ResolvedPolicyTarget, BridgeError> resolve_policy_target(const BridgeState& state,
                                                                       const PolicyRequest& request);

// The answer for a failed node call of either route; the node's own text never reaches the extension.
BridgeError policy_call_error(const ApiError& error);

// The lines of a text as the cache keeps addresses: split at line feeds (a carriage return before one
// dropped), no line for an empty text or after a final line feed, nothing trimmed.
std::vector<std::string> address_lines(std::string_view text);

boost::asio::awaitable<HttpAnswer> bridge_autofill_policy_get(BridgeState state, PolicyRequest request);
boost::asio::awaitable<HttpAnswer> bridge_autofill_policy_save(BridgeState state, PolicyRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<PolicyRequest> {
    static constexpr std::string_view name = "PolicyRequest";
    static constexpr auto members = std::tuple{
        field<&PolicyRequest::matched_resource_id>("matched_resource_id"),
        field<&PolicyRequest::profile_username>("profile_username"),
        field<&PolicyRequest::server_url>("server_url"),
        field<&PolicyRequest::rules>("rules"),
        field<&PolicyRequest::expected_updated_at>("expected_updated_at"),
        embed<&PolicyRequest::credential>(),
    };
};

}  // namespace quorvane::json
