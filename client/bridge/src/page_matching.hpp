#pragma once
// Which cached records fit a page: the rows of the page lookup in the order found, their order by title,
// and the host index through which a view names the records that may match a page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "address_matching.hpp"
#include "contour_index.hpp"
#include "lookup.hpp"
#include "net/url.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

// The rows of the page lookup in the order found, before sorting; the caller holds the store lock.
std::vector<LookupMatch> collect_page_matches(const VaultData& vault, std::string_view page);
// Stable, by the Unicode lower-case forms of the titles compared byte for byte.
void sort_matches_by_title(std::vector<LookupMatch>& matches);
// Both: every match for the page, sorted; empty unless the page has an http or https origin.
std::vector<LookupMatch> match_records_for_origin(const VaultData& vault, std::string_view page);

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using HostPositions = std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>>;

// The records of one contour that name a host, by that host; those whose address has no host at all
// are examined for every page.
struct HostIndex {
    HostPositions by_host;
    std::vector<std::size_t> hostless;

    void add(std::size_t position, std::string_view address);

    // The records that may match a page on this host: those naming the host or any domain it lies in
    // (a "subdomains" rule names the parent), in stored order.
    std::vector<std::size_t> candidates(const Url& page) const;
};

// The host index of a contour's resources, and that of its sites.
HostIndex resource_hosts(const ContourIndex& index);
HostIndex site_hosts(const ContourIndex& index);

// Which records of a contour a scan examines: the positions in stored order, or every one (none given).
using Positions = std::optional<std::vector<std::size_t>>;

template <class Visit>
void for_each_position(const Positions& positions, std::size_t count, Visit visit) {
    if (!positions) {
        for (std::size_t i = 0; i < count; ++i) visit(i);
        return;
    }
    for (std::size_t i : *positions) visit(i);
}

// The rows of one resource that matched the page at `address`: the accounts and entries of the resource
// and of the authorization sources its entries name, each record once.
void append_resource_rows(const Profile& profile, const ContourIndex& index, std::int64_t matched,
                          const std::string& address, SeenRecords& seen, std::vector<LookupMatch>& rows);

// The page lookup's rows in the order found: resources of every contour first, then sites. The two
// choosers name, for contour k and the page address, the resources and sites that may match; every
// other one must be one that cannot.
template <class ResourcesOf, class SitesOf>
std::vector<LookupMatch> page_matches_among(const std::vector<ProfileContour>& contours, std::string_view page,
                                            ResourcesOf resources_of, SitesOf sites_of) {
    std::vector<LookupMatch> rows;
    if (!http_origin_of(page)) return rows;
    SeenRecords seen;
    if (auto page_url = normalize_rule_url(page)) {
        PageMatcher matcher(*page_url);
        for (std::size_t k = 0; k < contours.size(); ++k) {
            const auto& [profile, index] = contours[k];
            const auto& resources = index.snapshot().resources;
            for_each_position(resources_of(k, *page_url), resources.size(), [&](std::size_t i) {
                const Resource& resource = resources[i];
                auto address = matcher.find(index.policy(PolicyOf::resource, resource.id), resource);
                if (address) append_resource_rows(*profile, index, resource.id, *address, seen, rows);
            });
        }
    }
    auto parsed = parse_url(page);
    auto site_page = parsed ? normalize_rule_url(parsed->href()) : std::nullopt;
    if (!site_page) return rows;
    PageMatcher matcher(*site_page);
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const auto& [profile, index] = contours[k];
        const auto& sites = index.snapshot().sites;
        for_each_position(sites_of(k, *site_page), sites.size(), [&](std::size_t i) {
            const Site& site = sites[i].site;
            if (!matcher.find(index.policy(PolicyOf::site, site.id), site.url)) return;
            rows.push_back(LookupMatch{true, std::nullopt, site.id, RecordKind::site, profile->id, profile->name,
                                       std::nullopt, site.url, site.username, site.url});
        });
    }
    return rows;
}

}  // namespace quorvane
