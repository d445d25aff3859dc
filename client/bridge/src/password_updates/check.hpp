#pragma once
// POST /api/v1/password-update-check: which cached credentials a password typed on a page would replace.
// The remote profiles among the page's matches are refreshed from their nodes first, so that the
// candidates, their permissions and their change stamps are the node's current ones; the records the user
// may not change, and those that already hold the typed password, are left out. The matching and candidate
// rules here are also those of the password update itself.
//
//   {"origin":"https://a.example","username":"ann","password":"new","page_url":"https://a.example/login"}
//   → 200 {"matches":[{"matches_page":true,"matched_resource_id":3,…,"expected_updated_at":"…",…,"scope":"shared",…}]}
//
// A candidate's members stand in its record's own order: the lookup match's, then its own.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_answers.hpp"
#include "bridge/http_server.hpp"
#include "bridge/lookup.hpp"
#include "json/json_value.hpp"
#include "json/record_mapping.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

struct CheckRequest {
    std::string origin;                   // exactly as http_origin_of writes it
    std::string username;                 // trimmed for matching; empty matches every user
    std::string password;                 // the new password
    std::optional<std::string> page_url;  // on the origin; when given, the address matched
};

// Where a candidate lives, fixed by its record kind: a node's shared entry, a personal account kept in
// this vault, or a personal site on a node.
enum class UpdateScope { shared, desktop, personal };

struct UpdateCandidate {
    LookupMatch match;
    std::string expected_updated_at;  // the change stamp the update must send back
    std::string profile_username;
    std::string server_url;
    UpdateScope scope = UpdateScope::shared;
    std::string resource_name;     // "" when unknown
    std::string environment_name;  // "" when unknown
    std::string project_name;      // "" when unknown
};

// The check's answer.
struct CheckReply {
    std::vector<UpdateCandidate> matches;
};

using StoreReading = StoreReadGuard;

// The committed version for reading: StoreBusy when
// the lock is broken, VaultLocked while the vault is locked.
std::expected<StoreReading, BridgeError> read_update_store(const BridgeState& state);

// The origin as http_origin_of writes it, the page on that origin, a trimmed user name of at most 200
// bytes and a password of 1 to 16,384 bytes; else BadRequest "Проверьте адрес, учётку и новый пароль.".
std::expected<void, BridgeError> validate_check_request(const CheckRequest& request);

// Only the matches whose user name is the request's trimmed one, byte for byte; all when it is blank.
std::vector<LookupMatch> filter_matches_by_username(std::vector<LookupMatch> matches, const CheckRequest& request);

// The page's matches (page_url when given, else the origin) of the request's user, from the page lookup's
// view of the store that the caller holds locked.
std::vector<LookupMatch> collect_update_matches(const BridgeState& state, const StoreReading& held,
                                                const CheckRequest& request);

// The candidate of one match, or none when its profile or contour is missing, the record is gone from the
// cache, or it is an entry that the profile's user may not write (every entry of a local profile). The
// caller holds the store lock.
std::optional<UpdateCandidate> build_update_candidate(const VaultData& vault, const LookupMatch& match);

// {"matches":[…]}. It reads committed versions of the store; only each refresh takes the writer's lock
// and saves, so the route runs where writes run.
boost::asio::awaitable<std::expected<CheckReply, BridgeError>> bridge_password_update_check(BridgeState state,
                                                                                            CheckRequest request);

boost::asio::awaitable<HttpAnswer> bridge_password_update_check_handler(BridgeState state, CheckRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<CheckRequest> {
    static constexpr std::string_view name = "CheckRequest";
    static constexpr auto members = std::tuple{
        field<&CheckRequest::origin>("origin"),
        field<&CheckRequest::username>("username"),
        field<&CheckRequest::password>("password"),
        field<&CheckRequest::page_url>("page_url"),
    };
};

template <>
struct Enum<UpdateScope> {
    static constexpr std::array<std::string_view, 3> names = {"shared", "desktop", "personal"};
};

template <>
struct Record<UpdateCandidate> {
    static constexpr std::string_view name = "UpdateCandidate";
    static constexpr auto members = std::tuple{
        embed<&UpdateCandidate::match>(),
        field<&UpdateCandidate::expected_updated_at>("expected_updated_at"),
        field<&UpdateCandidate::profile_username>("profile_username"),
        field<&UpdateCandidate::server_url>("server_url"),
        field<&UpdateCandidate::scope>("scope"),
        field<&UpdateCandidate::resource_name>("resource_name"),
        field<&UpdateCandidate::environment_name>("environment_name"),
        field<&UpdateCandidate::project_name>("project_name"),
    };
};

template <>
struct Record<CheckReply> {
    static constexpr std::string_view name = "CheckReply";
    static constexpr auto members = std::tuple{field<&CheckReply::matches>("matches")};
};

}  // namespace quorvane::json
