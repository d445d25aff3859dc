/*
 * Builds a reduced copy of the vault's data for the lookup and the listing, in which a password
 * such as "abc" becomes "*" and an empty one stays empty. lookup_copy handles profiles and
 * personal accounts and passes each contour's snapshot to lookup_part. Most records start
 * default-made and receive chosen fields, so a field that is not named here keeps its default in
 * the copy. The source is only read.
 */
#include "lookup_copy.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.hpp"
#include "records/snapshot.hpp"

namespace quorvane {
namespace {

// A password is kept only as whether it is empty: all the lookup and the listing ask of it.
std::string presence_of(const std::string& secret) { return secret.empty() ? std::string() : std::string("*"); }

// A resource's data only as far as its "url" member.
json::JsonValue url_part(const json::JsonValue& data) {
    // Data that is no object becomes null, while an object without "url" becomes an empty object;
    // {"url":"u","note":"n"} keeps only the url.
    if (!data.is_object()) return nullptr;
    json::JsonValue part = json::JsonValue::object();
    if (auto url = data.find("url"); url != data.end()) part["url"] = *url;
    return part;
}

Snapshot lookup_part(const Snapshot& snapshot) {
    Snapshot part;
    // These three lists are copied whole; the lists after them are rebuilt record by record.
    part.autofill_policies = snapshot.autofill_policies;
    part.environments = snapshot.environments;
    part.projects = snapshot.projects;
    part.sites.reserve(snapshot.sites.size());
    for (const auto& cached : snapshot.sites)
        part.sites.push_back(CachedSite{cached.site, presence_of(cached.password)});
    part.resources.reserve(snapshot.resources.size());
    for (const auto& resource : snapshot.resources) {
        Resource copy;
        copy.id = resource.id;
        copy.environment_id = resource.environment_id;
        copy.name = resource.name;
        copy.data = url_part(resource.data);
        part.resources.push_back(std::move(copy));
    }
    part.entries.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) {
        Entry copy;
        copy.id = entry.id;
        copy.resource_id = entry.resource_id;
        copy.name = entry.name;
        copy.username = entry.username;
        copy.password = presence_of(entry.password);
        // Keeps the link from an entry to the resource that supplies its credentials.
        copy.auth_source_resource_id = entry.auth_source_resource_id;
        part.entries.push_back(std::move(copy));
    }
    return part;
}

}  // namespace

VaultData lookup_copy(const VaultData& data) {
    VaultData out;
    out.profiles.reserve(data.profiles.size());
    for (const auto& profile : data.profiles) {
        // Only id, name and kind are carried over; the five positions between them are left empty.
        out.profiles.push_back(
            Profile{profile.id, profile.name, {}, {}, std::nullopt, std::nullopt, std::nullopt, profile.kind});
    }
    // Each contour keeps its key, and its members other than the snapshot stay at their defaults.
    for (const auto& [id, contour] : data.contours)
        out.contours[id] = Contour{.snapshot = lookup_part(contour->snapshot)};
    std::vector<PersonalAccount>& accounts = out.personal_accounts.edit();
    accounts.reserve(data.personal_accounts->size());
    for (const auto& account : *data.personal_accounts) {
        PersonalAccount copy;
        copy.id = account.id;
        copy.profile_id = account.profile_id;
        copy.resource_id = account.resource_id;
        copy.name = account.name;
        copy.username = account.username;
        copy.password = presence_of(account.password);
        accounts.push_back(std::move(copy));
    }
    return out;
}

}  // namespace quorvane
