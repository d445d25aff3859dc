/*
 * Holds the shape of a node's store and the compile-time tables that tie it to JSON.
 * decode_snapshot names Snapshot as the type to read, which selects Record<Snapshot>, and the
 * elements of its lists are described by their own Record tables. Those of Tombstone and
 * ScopePermission stand here, while the other element types come from the included record headers.
 * A new member has to be added both to its struct and to the matching table.
 */
#pragma once
// A node's whole store: its revision and sixteen record lists, with the deletion markers (tombstones) and
// the signed-in user's scope permissions.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/autofill.hpp"
#include "records/entries.hpp"
#include "records/generated_passwords.hpp"
#include "records/resources.hpp"
#include "records/sites.hpp"
#include "records/templates.hpp"
#include "records/tree.hpp"
#include "records/users_projects.hpp"

namespace quorvane {

// The two members are read together: entity_type "entry" with entity_id 7 marks entry 7 as deleted
// and says nothing of a project with the id 7.
struct Tombstone {
    std::string entity_type;  // the kind of the deleted record, chosen by the node
    std::int64_t entity_id = 0;
    bool operator==(const Tombstone&) const = default;
};

// Both kind and access stay plain text rather than a mapped enum, so a word this client does not
// know is kept as it came. Code that compares them has to handle such a word.
struct ScopePermission {
    std::string kind;  // "project", "project_folder", "environment", "folder", "entry", …
    std::int64_t id = 0;
    std::string access;  // "read", "write", "manage", …
    bool operator==(const ScopePermission&) const = default;
};

// Equality covers the revision and every list, element by element and in order, so the same
// records in another order make two snapshots unequal. A default one has revision 0 and empty
// lists.
struct Snapshot {
    std::vector<AutofillPolicy> autofill_policies;
    std::vector<CachedAuthenticator> authenticators;
    std::vector<ScopePermission> permissions;
    std::vector<CachedSite> sites;
    std::vector<GeneratedPassword> generated_passwords;
    std::int64_t revision = 0;
    std::vector<User> users;
    std::vector<Project> projects;
    std::vector<TeamMember> team_members;
    std::vector<Environment> environments;
    std::vector<ProjectFolder> project_folders;
    std::vector<Folder> folders;
    std::vector<Resource> resources;
    std::vector<Template> templates;
    std::vector<Entry> entries;
    std::vector<Certificate> certificates;
    std::vector<Tombstone> tombstones;
    bool operator==(const Snapshot&) const = default;
};

// Reads a node's snapshot from its reply text; nothing partial is ever returned.
std::expected<Snapshot, json::JsonError> decode_snapshot(std::string_view text, json::ReadOptions options = {});

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<Tombstone> {
    static constexpr std::string_view name = "Tombstone";
    static constexpr auto members = std::tuple{
        field<&Tombstone::entity_type>("entity_type"),
        field<&Tombstone::entity_id>("entity_id"),
    };
};

template <>
struct Record<ScopePermission> {
    static constexpr std::string_view name = "ScopePermission";
    static constexpr auto members = std::tuple{
        field<&ScopePermission::kind>("kind"),
        field<&ScopePermission::id>("id"),
        field<&ScopePermission::access>("access"),
    };
};

// The entries keep the declaration order of the struct. A member marked Absent::fallback may be
// missing from the reply and then keeps its default, here an empty list. An omitted certificates
// list therefore cannot be told from an empty one once decoded, whereas revision, users or
// tombstones have no such fallback.
template <>
struct Record<Snapshot> {
    static constexpr std::string_view name = "Snapshot";
    static constexpr auto members = std::tuple{
        field<&Snapshot::autofill_policies>("autofill_policies", Absent::fallback),
        field<&Snapshot::authenticators>("authenticators", Absent::fallback),
        field<&Snapshot::permissions>("permissions", Absent::fallback),
        field<&Snapshot::sites>("sites", Absent::fallback),
        field<&Snapshot::generated_passwords>("generated_passwords", Absent::fallback),
        field<&Snapshot::revision>("revision"),
        field<&Snapshot::users>("users"),
        field<&Snapshot::projects>("projects"),
        field<&Snapshot::team_members>("team_members", Absent::fallback),
        field<&Snapshot::environments>("environments"),
        field<&Snapshot::project_folders>("project_folders", Absent::fallback),
        field<&Snapshot::folders>("folders", Absent::fallback),
        field<&Snapshot::resources>("resources"),
        field<&Snapshot::templates>("templates"),
        field<&Snapshot::entries>("entries"),
        field<&Snapshot::certificates>("certificates", Absent::fallback),
        field<&Snapshot::tombstones>("tombstones"),
    };
};

}  // namespace quorvane::json
