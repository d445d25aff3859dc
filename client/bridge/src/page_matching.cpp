/*
 * Finds the cached records that fit a page and puts their rows in title order. The scan itself is
 * page_matches_among, which asks two choosers for the positions to examine: the plain lookup here
 * examines every record, while a view passes candidates from the host indexes built at the end. An
 * index only narrows the scan, and each candidate is still checked against its rules. It may
 * therefore name too many records, but must not miss one that could match. Resource matches are
 * widened to rows by append_resource_rows.
 */
#include "page_matching.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

namespace quorvane {
namespace {

// The resource itself, then the authorization sources its entries name, each once.
std::vector<std::int64_t> resources_to_list(const ContourIndex& index, std::int64_t matched) {
    // The matched resource comes first, so its rows precede those of its sources. Entries of
    // resource 5 naming sources 9, none and 9 give {5, 9}. Sources named by the entries of
    // resource 9 are not followed.
    std::vector<std::int64_t> listed{matched};
    for (const Entry* entry : index.entries_of(matched)) {
        const auto& source = entry->auth_source_resource_id;
        if (source && std::find(listed.begin(), listed.end(), *source) == listed.end()) listed.push_back(*source);
    }
    return listed;
}

// The Unicode lower-case form; ASCII text takes the short way.
std::string lower_case(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    static const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                                    &ucasemap_close);
    }();
    if (!map) return std::string(text);
    // Lower case can take more bytes than the original: U+0130 grows from two to three. Seventeen
    // of them are 34 bytes, the buffer gets 50 and 51 are needed, so the first attempt reports 51
    // and the second one fits.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    // When ICU cannot convert the text, it is returned unchanged, so sorting still has a key for
    // that title.
    return std::string(text);
}

// No value means every position, unlike an empty list, which means none.
Positions every_position(std::size_t, const Url&) { return std::nullopt; }

// Each record is indexed under the hosts of its rules when it has any, else of its own addresses.
template <class Record, class Id, class OwnAddresses>
HostIndex host_index(const ContourIndex& index, PolicyOf kind, const std::vector<Record>& records, Id id_of,
                     OwnAddresses own_addresses) {
    HostIndex hosts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A policy replaces the record's own addresses even when its rules are empty; such a
        // record is then indexed under no host.
        if (const AutofillPolicy* policy = index.policy(kind, id_of(records[i]))) {
            for (const auto& rule : policy->rules) hosts.add(i, rule.url);
            continue;
        }
        for (const auto& address : own_addresses(records[i])) hosts.add(i, address);
    }
    return hosts;
}

}  // namespace

void append_resource_rows(const Profile& profile, const ContourIndex& index, std::int64_t matched,
                          const std::string& address, SeenRecords& seen, std::vector<LookupMatch>& rows) {
    auto add = [&](std::int64_t resource, RecordKind kind, std::int64_t id, std::string title,
                   const std::string& username) {
        // `seen` is shared by the whole lookup, so a record reached through two matched resources
        // keeps the row of the first. `matched` stays the resource that fitted the page, while
        // `resource` is the one the record was found under.
        if (!seen.first_time(profile.id, kind, id)) return;
        rows.push_back(LookupMatch{true, matched, id, kind, profile.id, profile.name, resource, std::move(title),
                                   username, address});
    };
    for (std::int64_t resource : resources_to_list(index, matched)) {
        for (const PersonalAccount* account : index.accounts_of(resource)) {
            if (usable(account->username, account->password)) {
                add(resource, RecordKind::personal, account->id, account->name, account->username);
            }
        }
        for (const Entry* entry : index.entries_of(resource)) {
            // An entry that names an authorization source gives no row of its own; the source's
            // accounts and entries are listed in its place.
            if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
            add(resource, RecordKind::entry, entry->id, entry_title(*entry), entry->username);
        }
    }
}

std::vector<LookupMatch> collect_page_matches(const VaultData& vault, std::string_view page) {
    return page_matches_among(profiles_with_contours(vault), page, every_position, every_position);
}

void sort_matches_by_title(std::vector<LookupMatch>& matches) {
    std::vector<std::string> keys;
    keys.reserve(matches.size());
    for (const auto& match : matches) keys.push_back(lower_case(match.title));
    std::vector<std::size_t> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
    // Positions are sorted, not rows, so that keys[i] keeps belonging to matches[i] until the
    // order is settled. Titles "beta" and "Alpha" have the keys "beta" and "alpha" and give the
    // order {1, 0}. Equal keys stay in the order found.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<LookupMatch> sorted;
    sorted.reserve(matches.size());
    for (std::size_t i : order) sorted.push_back(std::move(matches[i]));
    matches = std::move(sorted);
}

std::vector<LookupMatch> match_records_for_origin(const VaultData& vault, std::string_view page) {
    auto matches = collect_page_matches(vault, page);
    sort_matches_by_title(matches);
    return matches;
}

void HostIndex::add(std::size_t position, std::string_view address) {
    auto url = normalize_rule_url(address);
    if (!url) return;  // an address that does not normalise matches no page
    if (!url->host) {
        hostless.push_back(position);
        return;
    }
    auto& positions = by_host[*url->host];
    // Comparing with the last position is enough because host_index adds the records in rising
    // order: two rules of one record on the same host leave one position.
    if (positions.empty() || positions.back() != position) positions.push_back(position);
}

std::vector<std::size_t> HostIndex::candidates(const Url& page) const {
    if (!page.host) return {};
    std::vector<std::size_t> out = hostless;
    std::string_view host = *page.host;
    // Looks up the host and then each parent by cutting the first label: "a.b.example",
    // "b.example", "example".
    for (;;) {
        if (auto found = by_host.find(host); found != by_host.end()) {
            out.insert(out.end(), found->second.begin(), found->second.end());
        }
        std::size_t dot = host.find('.');
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // Several hosts can name the same record, and hostless may repeat one. Sorting restores the
    // stored order, so the rows come out as in a full scan, and unique needs equal positions side
    // by side.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

HostIndex resource_hosts(const ContourIndex& index) {
    return host_index(
        index, PolicyOf::resource, index.snapshot().resources, [](const Resource& resource) { return resource.id; },
        resource_fallback_addresses);
}

HostIndex site_hosts(const ContourIndex& index) {
    return host_index(
        index, PolicyOf::site, index.snapshot().sites, [](const CachedSite& cached) { return cached.site.id; },
        [](const CachedSite& cached) {
            const std::string& url = cached.site.url;
            // A site without an address is left out of the index.
            return url.empty() ? std::vector<std::string>{} : std::vector<std::string>{url};
        });
}

}  // namespace quorvane
