#include "lookup.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "address_matching.hpp"
#include "bridge_texts.hpp"
#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

constexpr std::string_view sites_environment_name = "Сайты";
constexpr std::string_view sites_project_name = "Личное";

bool usable(std::string_view username, std::string_view password) {
    return !trim_unicode_whitespace(username).empty() || !password.empty();
}

std::string entry_title(const Entry& entry) {
    return trim_unicode_whitespace(entry.name).empty() ? entry.username : entry.name;
}

// The first of each id wins, as every lookup by id in the cache takes the first.
template <class T>
std::unordered_map<std::int64_t, const T*> first_by_id(const std::vector<T>& records) {
    std::unordered_map<std::int64_t, const T*> index;
    index.reserve(records.size());
    for (const auto& record : records) index.emplace(record.id, &record);
    return index;
}

enum class PolicyOf { resource, site };

// What one contour's scan looks up by id, each part built on first use.
class ContourIndex {
public:
    explicit ContourIndex(const Snapshot& snapshot) : snapshot_(snapshot) {
        for (const auto& policy : snapshot.autofill_policies) {
            if (policy.rules.empty()) continue;
            if (policy.kind == "resource") resource_policies_.emplace(policy.record_id, &policy);
            if (policy.kind == "site") site_policies_.emplace(policy.record_id, &policy);
        }
    }

    const Snapshot& snapshot() const { return snapshot_; }

    // The first policy of the record with a non-empty rule list.
    const AutofillPolicy* policy(PolicyOf kind, std::int64_t record_id) const {
        const auto& index = kind == PolicyOf::site ? site_policies_ : resource_policies_;
        auto found = index.find(record_id);
        return found == index.end() ? nullptr : found->second;
    }

    // The entries of one resource, in stored order.
    const std::vector<const Entry*>& entries_of(std::int64_t resource_id) {
        if (!entries_built_) {
            for (const auto& entry : snapshot_.entries) entries_[entry.resource_id].push_back(&entry);
            entries_built_ = true;
        }
        auto found = entries_.find(resource_id);
        return found == entries_.end() ? no_entries_ : found->second;
    }

    const Environment* environment(std::int64_t id) {
        if (!environments_) environments_ = first_by_id(snapshot_.environments);
        auto found = environments_->find(id);
        return found == environments_->end() ? nullptr : found->second;
    }

    const Project* project(std::int64_t id) {
        if (!projects_) projects_ = first_by_id(snapshot_.projects);
        auto found = projects_->find(id);
        return found == projects_->end() ? nullptr : found->second;
    }

private:
    const Snapshot& snapshot_;
    std::unordered_map<std::int64_t, const AutofillPolicy*> resource_policies_;
    std::unordered_map<std::int64_t, const AutofillPolicy*> site_policies_;
    bool entries_built_ = false;
    std::unordered_map<std::int64_t, std::vector<const Entry*>> entries_;
    const std::vector<const Entry*> no_entries_;
    std::optional<std::unordered_map<std::int64_t, const Environment*>> environments_;
    std::optional<std::unordered_map<std::int64_t, const Project*>> projects_;
};

// One key per listed entry or personal account and request: the first row with a key stays.
class SeenRecords {
public:
    bool first_time(std::string_view profile_id, RecordKind kind, std::int64_t id) {
        std::string key(profile_id);
        key += ':';
        key += record_kind_name(kind);
        key += ':';
        key += std::to_string(id);
        return keys_.insert(std::move(key)).second;
    }

private:
    std::unordered_set<std::string> keys_;
};

// The resource itself, then the authorization sources its entries name, each once.
std::vector<std::int64_t> resources_to_list(ContourIndex& index, std::int64_t matched) {
    std::vector<std::int64_t> listed{matched};
    for (const Entry* entry : index.entries_of(matched)) {
        const auto& source = entry->auth_source_resource_id;
        if (source && std::find(listed.begin(), listed.end(), *source) == listed.end()) listed.push_back(*source);
    }
    return listed;
}

void append_resource_rows(const VaultData& vault, const Profile& profile, ContourIndex& index,
                          std::int64_t matched, const std::string& address, SeenRecords& seen,
                          std::vector<LookupMatch>& rows) {
    auto add = [&](std::int64_t resource, RecordKind kind, std::int64_t id, std::string title,
                   const std::string& username) {
        if (!seen.first_time(profile.id, kind, id)) return;
        rows.push_back(LookupMatch{true, matched, id, kind, profile.id, profile.name, resource, std::move(title),
                                   username, address});
    };
    for (std::int64_t resource : resources_to_list(index, matched)) {
        for (const auto& account : vault.personal_accounts) {
            if (account.profile_id != profile.id || account.resource_id != resource) continue;
            if (usable(account.username, account.password)) {
                add(resource, RecordKind::personal, account.id, account.name, account.username);
            }
        }
        for (const Entry* entry : index.entries_of(resource)) {
            if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
            add(resource, RecordKind::entry, entry->id, entry_title(*entry), entry->username);
        }
    }
}

// The profiles that have a contour, in stored order, with the index of each contour.
struct ProfileContour {
    const Profile* profile;
    ContourIndex index;
};

std::vector<ProfileContour> profiles_with_contours(const VaultData& vault) {
    std::vector<ProfileContour> out;
    for (const auto& profile : vault.profiles) {
        auto contour = vault.contours.find(profile.id);
        if (contour != vault.contours.end()) out.push_back({&profile, ContourIndex(contour->second.snapshot)});
    }
    return out;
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
    return std::string(text);
}

std::string joined_rule_addresses(const AutofillPolicy& policy) {
    std::string out;
    for (const auto& rule : policy.rules) {
        if (!out.empty()) out += '\n';
        out += rule.url;
    }
    return out;
}

// "uri_policy_set" and the rule addresses, when the record has rules of its own.
void mark_by_rules(RecordTarget& row, const ContourIndex& index) {
    PolicyOf policy_kind = row.kind == RecordKind::site ? PolicyOf::site : PolicyOf::resource;
    const AutofillPolicy* policy = index.policy(policy_kind, row.resource_id.value_or(row.record_id));
    if (policy == nullptr) return;
    row.uri_policy_set = true;
    row.url = joined_rule_addresses(*policy);
}

}  // namespace

std::vector<LookupMatch> collect_page_matches(const VaultData& vault, std::string_view page) {
    std::vector<LookupMatch> rows;
    if (!http_origin_of(page)) return rows;
    auto contours = profiles_with_contours(vault);
    SeenRecords seen;
    if (auto page_url = normalize_rule_url(page)) {
        PageMatcher matcher(*page_url);
        for (auto& [profile, index] : contours) {
            for (const auto& resource : index.snapshot().resources) {
                auto address = matcher.find(index.policy(PolicyOf::resource, resource.id), resource);
                if (address) append_resource_rows(vault, *profile, index, resource.id, *address, seen, rows);
            }
        }
    }
    auto parsed = parse_url(page);
    auto site_page = parsed ? normalize_rule_url(parsed->href()) : std::nullopt;
    if (!site_page) return rows;
    PageMatcher matcher(*site_page);
    for (auto& [profile, index] : contours) {
        for (const auto& cached : index.snapshot().sites) {
            const Site& site = cached.site;
            if (!matcher.find(index.policy(PolicyOf::site, site.id), site.url)) continue;
            rows.push_back(LookupMatch{true, std::nullopt, site.id, RecordKind::site, profile->id, profile->name,
                                       std::nullopt, site.url, site.username, site.url});
        }
    }
    return rows;
}

void sort_matches_by_title(std::vector<LookupMatch>& matches) {
    std::vector<std::string> keys;
    keys.reserve(matches.size());
    for (const auto& match : matches) keys.push_back(lower_case(match.title));
    std::vector<std::size_t> order(matches.size());
    std::iota(order.begin(), order.end(), 0);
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

std::vector<RecordTarget> collect_origin_credentials(const VaultData& vault) {
    std::vector<RecordTarget> rows;
    auto contours = profiles_with_contours(vault);
    for (auto& [profile, index] : contours) {
        for (const auto& cached : index.snapshot().sites) {
            const Site& site = cached.site;
            RecordTarget row{std::nullopt, std::string(sites_environment_name), RecordKind::site, profile->id,
                             profile->kind, profile->name, std::nullopt, std::string(sites_project_name), site.id,
                             std::nullopt, site.url, site.url, false, site.url, site.username};
            mark_by_rules(row, index);
            rows.push_back(std::move(row));
        }
    }
    SeenRecords seen;
    for (auto& [profile, index] : contours) {
        for (const auto& resource : index.snapshot().resources) {
            const Environment* environment = index.environment(resource.environment_id);
            const Project* project = environment ? index.project(environment->project_id) : nullptr;
            if (project == nullptr) continue;
            auto fallback = resource_fallback_addresses(resource);
            std::string url = fallback.empty() ? std::string() : fallback.front();
            auto add = [&](RecordKind kind, std::int64_t id, std::string title, const std::string& username) {
                if (!seen.first_time(profile->id, kind, id)) return;
                RecordTarget row{environment->id, environment->name, kind, profile->id, profile->kind,
                                 profile->name, project->id, project->name, id, resource.id, resource.name,
                                 std::move(title), false, url, username};
                mark_by_rules(row, index);
                rows.push_back(std::move(row));
            };
            for (const auto& account : vault.personal_accounts) {
                if (account.profile_id != profile->id || account.resource_id != resource.id) continue;
                if (usable(account.username, account.password)) {
                    add(RecordKind::personal, account.id, account.name, account.username);
                }
            }
            for (const Entry* entry : index.entries_of(resource.id)) {
                if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
                add(RecordKind::entry, entry->id, entry_title(*entry), entry->username);
            }
        }
    }
    return rows;
}

HttpAnswer bridge_lookup_handler(const BridgeState& state, const LookupRequest& request) {
    if (trim_unicode_whitespace(request.origin).empty()) {
        return bridge_error_response(BridgeError::bad_request(std::string(bridge_texts::origin_required)));
    }
    std::vector<LookupMatch> matches;
    {
        auto guard = lock_bridge_store(state);
        if (!guard) return bridge_error_response(guard.error());
        matches = collect_page_matches((*guard)->data, request.origin);
    }
    sort_matches_by_title(matches);
    return json_answer(200, json::write_text(matches));
}

HttpAnswer bridge_records_handler(const BridgeState& state) {
    std::vector<RecordTarget> rows;
    {
        auto guard = lock_bridge_store(state);
        if (!guard) return bridge_error_response(guard.error());
        rows = collect_origin_credentials((*guard)->data);
    }
    return json_answer(200, json::write_text(rows));
}

}  // namespace quorvane
