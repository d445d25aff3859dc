/*
 * Flattens the contours of profiles into rows that describe login records, personal sites first,
 * then the personal accounts and shared entries of each resource. A row starts with a fallback
 * address, which the record's own autofill rules replace when there are any. Passwords are only
 * tested for being usable and are not copied into the rows.
 */
#include "record_listing.hpp"

#include <utility>

#include "address_matching.hpp"

namespace quorvane {
namespace {

// Sites belong to no environment or project, so their rows carry these fixed names and leave both
// ids unset.
constexpr std::string_view sites_environment_name = "Сайты";
constexpr std::string_view sites_project_name = "Личное";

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
    // A site row has no resource id, so its own id is looked up; an account or entry uses its
    // resource's id and shares that policy with its neighbours.
    const AutofillPolicy* policy = index.policy(policy_kind, row.resource_id.value_or(row.record_id));
    if (policy == nullptr) return;
    row.uri_policy_set = true;
    // This replaces the fallback even when the policy holds no rules, which leaves the address
    // empty.
    row.url = joined_rule_addresses(*policy);
}

}  // namespace

std::vector<RecordTarget> collect_origin_credentials(const VaultData& vault) {
    return origin_credentials_among(profiles_with_contours(vault));
}

std::vector<RecordTarget> origin_credentials_among(const std::vector<ProfileContour>& contours) {
    std::vector<RecordTarget> rows;
    for (const auto& [profile, index] : contours) {
        for (const auto& cached : index.snapshot().sites) {
            const Site& site = cached.site;
            RecordTarget row{std::nullopt,
                             std::string(sites_environment_name),
                             RecordKind::site,
                             profile->id,
                             profile->kind,
                             profile->name,
                             std::nullopt,
                             std::string(sites_project_name),
                             site.id,
                             std::nullopt,
                             site.url,
                             site.url,
                             false,
                             site.url,
                             site.username};
            mark_by_rules(row, index);
            rows.push_back(std::move(row));
        }
    }
    // Shared by the contours and resources below, so a record reached twice in one profile keeps
    // its first row. Sites are not counted here.
    SeenRecords seen;
    for (const auto& [profile, index] : contours) {
        for (const auto& resource : index.snapshot().resources) {
            const Environment* environment = index.environment(resource.environment_id);
            const Project* project = environment ? index.project(environment->project_id) : nullptr;
            // A resource whose environment or project is absent from the index gives no rows.
            if (project == nullptr) continue;
            auto fallback = resource_fallback_addresses(resource);
            // Only the first fallback address is used; with none, the row's address stays empty
            // unless rules supply one.
            std::string url = fallback.empty() ? std::string() : fallback.front();
            auto add = [&](RecordKind kind, std::int64_t id, std::string title, const std::string& username) {
                // The kind is part of the key, so account 7 and entry 7 of one profile both get a
                // row.
                if (!seen.first_time(profile->id, kind, id)) return;
                RecordTarget row{environment->id, environment->name, kind,          profile->id, profile->kind,
                                 profile->name,   project->id,       project->name, id,          resource.id,
                                 resource.name,   std::move(title),  false,         url,         username};
                mark_by_rules(row, index);
                rows.push_back(std::move(row));
            };
            for (const PersonalAccount* account : index.accounts_of(resource.id)) {
                if (usable(account->username, account->password)) {
                    add(RecordKind::personal, account->id, account->name, account->username);
                }
            }
            for (const Entry* entry : index.entries_of(resource.id)) {
                // An entry that names an authentication source resource is skipped even if its own
                // user name and password are usable.
                if (entry->auth_source_resource_id || !usable(entry->username, entry->password)) continue;
                add(RecordKind::entry, entry->id, entry_title(*entry), entry->username);
            }
        }
    }
    return rows;
}

}  // namespace quorvane
