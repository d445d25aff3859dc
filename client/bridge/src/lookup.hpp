#pragma once
// The page lookup (POST /api/v1/lookup: which cached credentials fit the page) and the record listing
// (GET /api/v1/records: every credential the extension could fill). Both answer from the unlocked vault
// alone and never call a node.
// Both answer from the view of the committed version (lookup_views), made of the rows of page_matching
// and record_listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"
#include "request_records.hpp"

namespace quorvane {

struct LookupRequest {
    std::string origin;
};

// One cached credential that fits the page.
struct LookupMatch {
    bool matches_page = true;
    std::optional<std::int64_t> matched_resource_id;  // the resource whose address matched; none for a site
    std::int64_t record_id = 0;
    RecordKind kind = RecordKind::entry;
    std::string profile_id;
    std::string profile_name;
    std::optional<std::int64_t> resource_id;  // the resource holding the record (an authorization source)
    std::string title;
    std::string username;
    std::string url;  // the address that matched; a site's own url
    bool operator==(const LookupMatch&) const = default;
};

HttpAnswer bridge_lookup_handler(const BridgeState& state, const LookupRequest& request);
// The same answer when it needs no copy of the store (the committed version's view is made, or the request
// is refused before the store is read); none when the view must first be made.
std::optional<HttpAnswer> bridge_lookup_from_current_view(const BridgeState& state, const LookupRequest& request);
HttpAnswer bridge_records_handler(const BridgeState& state);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<LookupRequest> {
    static constexpr std::string_view name = "LookupRequest";
    static constexpr auto members = std::tuple{field<&LookupRequest::origin>("origin")};
};

template <>
struct Record<LookupMatch> {
    static constexpr std::string_view name = "LookupMatch";
    static constexpr auto members = std::tuple{
        field<&LookupMatch::matches_page>("matches_page"),
        field<&LookupMatch::matched_resource_id>("matched_resource_id"),
        field<&LookupMatch::record_id>("record_id"),
        field<&LookupMatch::kind>("kind"),
        field<&LookupMatch::profile_id>("profile_id"),
        field<&LookupMatch::profile_name>("profile_name"),
        field<&LookupMatch::resource_id>("resource_id"),
        field<&LookupMatch::title>("title"),
        field<&LookupMatch::username>("username"),
        field<&LookupMatch::url>("url"),
    };
};

}  // namespace quorvane::json
