#pragma once
// Sign-in to a node, connecting a new profile (trust on first use of the node's certificate), the
// snapshot download with entity tags, and the health probe that explains a download that timed out.

#include "records/snapshot.hpp"
#include "sync/session.hpp"
#include "sync/sync_error.hpp"
#include "vault/vault_payload.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvane {

struct LoginRequest {
    std::string password;
    std::string username;
};

// A new remote profile and, beside it, its session token.
struct LoginOutcome {
    Profile profile;
    std::string token;
};

struct SnapshotFetch {
    struct Changed {
        Snapshot snapshot;
    };
    struct NotModified {
        std::int64_t revision = 0;
    };
    std::variant<Changed, NotModified> kind;
};

// POST {server_url}/api/auth/login with {"password":…,"username":…}, over a client of its own pinned to
// `fingerprint` when one is given.
boost::asio::awaitable<std::expected<LoginOutcome, SyncError>> login(std::string server_url, std::string username,
                                                                     std::string password,
                                                                     std::optional<std::string> fingerprint,
                                                                     SessionLimits limits = {});

// For a URL that begins with "https://" (exactly so), the node's certificate fingerprint is captured first
// and the sign-in pinned to it; any other URL signs in without a pin.
boost::asio::awaitable<std::expected<LoginOutcome, SyncError>> connect_new_profile(std::string server_url,
                                                                                   std::string username,
                                                                                   std::string password,
                                                                                   SessionLimits limits = {});

// GET {base}/api/sync/snapshot, with If-None-Match W/"{revision}" when a revision is given. The session
// must outlive the operation.
boost::asio::awaitable<std::expected<SnapshotFetch, SyncError>> fetch_snapshot(const ApiSession& session,
                                                                               std::optional<std::int64_t> revision);
// The bridge's snapshot poll: the same download.
boost::asio::awaitable<std::expected<SnapshotFetch, SyncError>> poll_snapshot(const ApiSession& session,
                                                                              std::optional<std::int64_t> revision);

// GET {base}/api/health under the session's probe limit; always a SyncError::Network diagnosis.
boost::asio::awaitable<SyncError> probe_health_after_timeout(const ApiSession& session, HttpFailure snapshot_failure);

// W/"42"
std::string weak_entity_tag(std::int64_t revision);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<LoginRequest> {
    static constexpr std::string_view name = "LoginRequest";
    static constexpr auto members = std::tuple{
        field<&LoginRequest::password>("password"),
        field<&LoginRequest::username>("username"),
    };
};

}  // namespace quorvane::json
