#pragma once
// The page lookup (POST /api/v1/lookup: which cached credentials fit the page) and the record listing
// (GET /api/v1/records: every credential the extension could fill). Both answer from the unlocked vault
// alone and never call a node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_answers.hpp"
#include "http_server.hpp"
#include "json/record_mapping.hpp"
#include "request_records.hpp"
#include "vault/vault_payload.hpp"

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

// One credential of the listing; its members stand in name order.
struct RecordTarget {
    std::optional<std::int64_t> environment_id;
    std::string environment_name;
    RecordKind kind = RecordKind::entry;
    std::string profile_id;
    ProfileKind profile_kind = ProfileKind::remote;
    std::string profile_name;
    std::optional<std::int64_t> project_id;
    std::string project_name;
    std::int64_t record_id = 0;
    std::optional<std::int64_t> resource_id;
    std::string resource_name;
    std::string title;
    bool uri_policy_set = false;
    std::string url;
    std::string username;
    bool operator==(const RecordTarget&) const = default;
};

// The rows of the page lookup in the order found, before sorting; the caller holds the store lock.
std::vector<LookupMatch> collect_page_matches(const VaultData& vault, std::string_view page);
// Stable, by the Unicode lower-case forms of the titles compared byte for byte.
void sort_matches_by_title(std::vector<LookupMatch>& matches);
// The same rows as collect_page_matches for each page, found as the route finds them: through a host
// index over one copy of what the lookup reads of the vault.
std::vector<std::vector<LookupMatch>> indexed_page_matches(const VaultData& vault,
                                                           const std::vector<std::string>& pages);
// Both: every match for the page, sorted; empty unless the page has an http or https origin.
std::vector<LookupMatch> match_records_for_origin(const VaultData& vault, std::string_view page);

// match_records_for_origin from the route's view of the version the caller reads: the view is made once a
// version, so that a route which matches pages pays what the page lookup pays.
std::vector<LookupMatch> held_page_matches(const BridgeState& state, const StoreReadGuard& held, std::string_view page);

// Sites first, then the accounts of every resource placed in its environment and project, each row
// marked by its record's address rules; the caller holds the store lock.
std::vector<RecordTarget> collect_origin_credentials(const VaultData& vault);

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

template <>
struct Record<RecordTarget> {
    static constexpr std::string_view name = "RecordTarget";
    static constexpr auto members = std::tuple{
        field<&RecordTarget::environment_id>("environment_id"),
        field<&RecordTarget::environment_name>("environment_name"),
        field<&RecordTarget::kind>("kind"),
        field<&RecordTarget::profile_id>("profile_id"),
        field<&RecordTarget::profile_kind>("profile_kind"),
        field<&RecordTarget::profile_name>("profile_name"),
        field<&RecordTarget::project_id>("project_id"),
        field<&RecordTarget::project_name>("project_name"),
        field<&RecordTarget::record_id>("record_id"),
        field<&RecordTarget::resource_id>("resource_id"),
        field<&RecordTarget::resource_name>("resource_name"),
        field<&RecordTarget::title>("title"),
        field<&RecordTarget::uri_policy_set>("uri_policy_set"),
        field<&RecordTarget::url>("url"),
        field<&RecordTarget::username>("username"),
    };
};

}  // namespace quorvane::json
