#pragma once
// The values to fill for one chosen record (POST /api/v1/credentials): its username, password and current
// one-time code, from the cached contour or the vault; for an entry of a remote profile whose own user is
// an editor or viewer in the cache, the password and one-time secret come from the node at that moment and
// are never written back. The reply's texts are wiped wherever they are dropped: its record, its JSON
// text and the answer body (wiped once sent).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"
#include "request_records.hpp"
#include "store/remote_session.hpp"

namespace quorvane {

struct CredentialRequest {
    std::string profile_id;
    RecordKind kind = RecordKind::entry;
    std::int64_t record_id = 0;
};

struct CredentialReply {
    std::optional<std::string> otp_code;  // six digits; left out of the reply when none could be made
    std::string username;
    std::string password;
    bool operator==(const CredentialReply&) const = default;
};

// Overwrites the reply's texts and empties them.
void wipe(CredentialReply& reply);

// The reply's JSON text; it holds the secret, and whoever drops it wipes it.
std::string write_credential_reply(const CredentialReply& reply);

// The store lock is held only for the cache lookup, the code and the session; never across the node call.
boost::asio::awaitable<std::expected<CredentialReply, BridgeError>> fetch_bridge_credential(BridgeState state,
                                                                                            CredentialRequest request);

boost::asio::awaitable<HttpAnswer> bridge_credentials_handler(BridgeState state, CredentialRequest request);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<CredentialRequest> {
    static constexpr std::string_view name = "CredentialRequest";
    static constexpr auto members = std::tuple{
        field<&CredentialRequest::profile_id>("profile_id"),
        field<&CredentialRequest::kind>("kind"),
        field<&CredentialRequest::record_id>("record_id"),
    };
};

}  // namespace quorvane::json
