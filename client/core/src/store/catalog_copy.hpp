#pragma once
// Copying a part of one node's store into a place in another node's store. The client only carries the
// bundle from the source's export to the destination's import; the destination is asked for the operation
// id first, so that a repeated request never copies twice. Only the destination's contour is refreshed.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/timed_call.hpp"
#include "json/record_mapping.hpp"
#include "store/command_frame.hpp"
#include "sync/session.hpp"

namespace quorvane {

struct CopyRequest {
    std::string source_profile_id;
    std::string destination_profile_id;
    std::string operation_id;
    std::string kind;
    std::int64_t id = 0;
    std::string destination_kind;
    std::int64_t destination_id = 0;
    bool operator==(const CopyRequest&) const = default;
};

struct CopyLimits {
    SessionLimits session;
    CallLimits call;  // 90 s for each node call
};

// The destination's receipt {"id", "kind", "operation_id", "revision"} with "cache_synced".
boost::asio::awaitable<CommandResult> copy_catalog_part(SharedVaultStore state, CopyRequest request,
                                                        CopyLimits limits = {});

}  // namespace quorvane

namespace quorvane::json {

// Every member required; any other member refused.
template <>
struct Record<CopyRequest> {
    static constexpr std::string_view name = "CopyRequest";
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{
        field<&CopyRequest::source_profile_id>("sourceProfileId"),
        field<&CopyRequest::destination_profile_id>("destinationProfileId"),
        field<&CopyRequest::operation_id>("operationId"),
        field<&CopyRequest::kind>("kind"),
        field<&CopyRequest::id>("id"),
        field<&CopyRequest::destination_kind>("destinationKind"),
        field<&CopyRequest::destination_id>("destinationId"),
    };
};

}  // namespace quorvane::json
