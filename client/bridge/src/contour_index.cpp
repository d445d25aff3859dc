/*
 * Turns a contour's snapshot and the personal accounts into hash maps from id to pointers, so that
 * a scan looks records up instead of searching the vectors again. The maps point into the vault's
 * own records: it must outlive them, and its vectors must not change meanwhile. The helpers at the
 * end decide which records count, under what title, and whether one was listed before.
 */
#include "contour_index.hpp"

#include <utility>

#include "common/unicode_trim.hpp"

namespace quorvane {
namespace {

// The first of each id wins, as every lookup by id in the cache takes the first.
template <class T>
std::unordered_map<std::int64_t, const T*> first_by_id(const std::vector<T>& records) {
    std::unordered_map<std::int64_t, const T*> index;
    index.reserve(records.size());
    for (const auto& record : records) index.emplace(record.id, &record);
    return index;
}

}  // namespace

ContourIndex::ContourIndex(const Snapshot& snapshot, const std::vector<PersonalAccount>& accounts,
                           std::string_view profile_id)
    : snapshot_(&snapshot),
      environments_(first_by_id(snapshot.environments)),
      projects_(first_by_id(snapshot.projects)) {
    for (const auto& policy : snapshot.autofill_policies) {
        // Skipped before the emplace, which keeps the first: of two policies on record 7, one
        // without rules and then one with, the second is found.
        if (policy.rules.empty()) continue;
        if (policy.kind == "resource") resource_policies_.emplace(policy.record_id, &policy);
        if (policy.kind == "site") site_policies_.emplace(policy.record_id, &policy);
    }
    for (const auto& entry : snapshot.entries) entries_[entry.resource_id].push_back(&entry);
    for (const auto& account : accounts) {
        if (account.profile_id == profile_id) accounts_[account.resource_id].push_back(&account);
    }
}

std::vector<ProfileContour> profiles_with_contours(const VaultData& vault) {
    std::vector<ProfileContour> out;
    for (const auto& profile : vault.profiles) {
        auto contour = vault.contours.find(profile.id);
        if (contour != vault.contours.end()) {
            // The pointers lead into the vault, not into this element, so they stay valid when the
            // vector grows.
            out.push_back({&profile, ContourIndex(contour->second->snapshot, vault.personal_accounts, profile.id)});
        }
    }
    return out;
}

bool usable(std::string_view username, std::string_view password) {
    // Only the user name is trimmed: a password of one blank counts.
    return !trim_unicode_whitespace(username).empty() || !password.empty();
}

std::string entry_title(const Entry& entry) {
    return trim_unicode_whitespace(entry.name).empty() ? entry.username : entry.name;
}

bool SeenRecords::first_time(std::string_view profile_id, RecordKind kind, std::int64_t id) {
    std::string key(profile_id);
    key += ':';
    key += record_kind_name(kind);
    key += ':';
    key += std::to_string(id);
    // Id 7 under two profiles gives two keys; a repeated key returns false.
    return keys_.insert(std::move(key)).second;
}

}  // namespace quorvane
