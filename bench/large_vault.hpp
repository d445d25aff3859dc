/*
 * Builds a vault in memory from fixed formulas, so each call gives the same content and a
 * benchmark can work out any record's name, host and profile from its number. Profiles come first
 * with their projects, environments and sites, then resources are dealt out to them in turn, then
 * entries follow their resource.
 */
#pragma once
// The vault the bridge benchmarks serve: 100,000 entries over 20,000 resources in three local profiles,
// each with 20 environments and 100 sites, every tenth resource with address rules.

#include <string>
#include <utility>

#include "vault/vault_payload.hpp"

namespace quorvane::bench {

inline constexpr int large_vault_profiles = 3;
inline constexpr int large_vault_resources = 20000;
inline constexpr int large_vault_entries = 100000;

inline VaultData large_vault() {
    constexpr int profiles = large_vault_profiles;
    VaultData vault;
    vault.sharing_cache_migrated = true;
    for (int p = 0; p < profiles; ++p) {
        std::string id = "p" + std::to_string(p);
        vault.profiles.push_back(Profile{id, "Profile " + id, "https://node.example", "ann", std::nullopt, std::nullopt,
                                         std::nullopt, ProfileKind::local});
        Snapshot& snapshot = vault.contours[id].edit().snapshot;
        snapshot.projects.push_back(Project{1, "Project", "", "", ""});
        for (int e = 0; e < 20; ++e)
            snapshot.environments.push_back(Environment{e, 1, std::nullopt, "Env", "", "", "", "", "", ""});
        for (int s = 0; s < 100; ++s) {
            snapshot.sites.push_back(
                CachedSite{{s, "https://site" + std::to_string(s) + ".example", "me", "", ""}, "pw"});
        }
    }
    for (int r = 0; r < large_vault_resources; ++r) {
        // Resource 4242 goes to profile p0, environment 2, with host svc4242.corp0.example;
        // listing_bench asks for exactly that one, so these formulas and its requests must change
        // together.
        Snapshot& snapshot = vault.contours["p" + std::to_string(r % profiles)].edit().snapshot;
        Resource resource;
        resource.id = r;
        resource.environment_id = r % 20;
        resource.name = "resource " + std::to_string(r);
        std::string host = "svc" + std::to_string(r) + ".corp" + std::to_string(r % profiles) + ".example";
        resource.data = {{"url", "https://" + host + "/login\nhttp://" + host + ":8080"}, {"port", 22}};
        snapshot.resources.push_back(std::move(resource));
        // Resources 0, 10, 20 and so on, 2,000 in all, get one subdomain rule and one exact rule.
        if (r % 10 == 0) {
            snapshot.autofill_policies.push_back(AutofillPolicy{
                "resource",
                r,
                {{"https://" + host, "subdomains", {"app." + host}}, {"https://" + host + "/x", "exact", {}}},
                ""});
        }
    }
    for (int e = 0; e < large_vault_entries; ++e) {
        // Entries e and e + 20,000 share a resource, which makes five for each.
        int r = e % large_vault_resources;
        Entry entry;
        entry.id = e;
        entry.resource_id = r;
        entry.name = "account " + std::to_string(e);
        entry.username = "user" + std::to_string(e);
        entry.password = "secret";
        // The profile follows from r, not e: entry 20,000 belongs to resource 0 in p0, while
        // 20,000 % 3 would put it in p2, apart from its resource.
        vault.contours["p" + std::to_string(r % profiles)].edit().snapshot.entries.push_back(std::move(entry));
    }
    return vault;
}

}  // namespace quorvane::bench
