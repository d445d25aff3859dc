#pragma once
// The tree of a local profile's contour: projects, project folders, environments and resource folders,
// with the rules a node would apply (owner lookups, parents, duplicate names on creation, emptiness before
// a folder's removal, cascades). Each operation is one edit of with_local_contour: every check comes before
// the first change, and a refused edit or a failed save leaves memory and file as they were. Run under the
// store lock held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/resources.hpp"
#include "records/tree.hpp"
#include "records/users_projects.hpp"
#include "store/store_error.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

using OptionalRecordId = std::optional<std::int64_t>;

// A new project's name must not stand in the store yet (byte for byte); a rename is not tested.
std::expected<Project, StoreError> save_local_project(VaultStore& store, std::string_view profile_id,
                                                      OptionalRecordId project_id, std::string_view name,
                                                      std::string description);

// The parent must be a project folder of the project, neither the folder itself nor one below it
// ("недопустимый родитель"). An update moves the folder to that parent, as a node does.
std::expected<ProjectFolder, StoreError> save_local_project_folder(VaultStore& store, std::string_view profile_id,
                                                                   OptionalRecordId folder_id, std::int64_t project_id,
                                                                   OptionalRecordId parent_folder_id,
                                                                   std::string_view name);

struct EnvironmentDetails {
    std::string url;
    std::string dns;
    std::string hosts;
    std::string description;
};

// An update replaces the name and the details; its project and project folder stay, whatever folder is
// passed (which is tested all the same).
std::expected<Environment, StoreError> save_local_environment(VaultStore& store, std::string_view profile_id,
                                                              OptionalRecordId environment_id, std::int64_t project_id,
                                                              std::string_view name, EnvironmentDetails details,
                                                              OptionalRecordId project_folder_id);

// An icon of 1 to 100,000 bytes is stored; an empty or longer one clears the icon; no icon keeps an
// existing folder's. An update tests the parent but keeps the folder where it is.
std::expected<Folder, StoreError> save_local_folder(VaultStore& store, std::string_view profile_id,
                                                    OptionalRecordId folder_id, std::int64_t environment_id,
                                                    OptionalRecordId parent_folder_id, std::string_view name,
                                                    std::optional<std::string> icon);

// Into a project folder of the environment's project, or (none) to the project's top level.
std::expected<void, StoreError> move_local_environment(VaultStore& store, std::string_view profile_id,
                                                       std::int64_t environment_id, OptionalRecordId project_folder_id);
std::expected<void, StoreError> rename_local_environment(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t environment_id, std::string_view name);

// "папка не пустая" while a folder holds a folder or a resource (an environment for a project folder).
std::expected<void, StoreError> delete_local_folder(VaultStore& store, std::string_view profile_id, std::int64_t id);
std::expected<void, StoreError> delete_local_project_folder(VaultStore& store, std::string_view profile_id,
                                                            std::int64_t id);
// Cascades: everything below goes in one edit; every removed resource takes its entries, certificate
// records and this profile's personal accounts along, and references to it as an authorisation source are
// cleared.
std::expected<void, StoreError> delete_local_environment(VaultStore& store, std::string_view profile_id,
                                                         std::int64_t id);
std::expected<void, StoreError> delete_local_project(VaultStore& store, std::string_view profile_id, std::int64_t id);

// The local road of save_environment: the environment's own project is passed, 0 when it is missing, so
// that a missing environment answers "не найдено: проект"; no project folder.
std::expected<void, StoreError> save_local_environment_details(VaultStore& store, std::string_view profile_id,
                                                               std::int64_t environment_id, std::string_view name,
                                                               EnvironmentDetails details);

// The page's tree request in one record, as save_tree_item and delete_tree_item take it.
struct TreeItemSave {
    std::string kind;  // "project", "project_folder", "environment" or "folder", compared exactly
    OptionalRecordId item_id;
    OptionalRecordId parent_id;
    OptionalRecordId parent_folder_id;
    std::optional<bool> move_to_root;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> icon_b64;
};

// The local road of save_tree_item: the owner's presence ("project_id is required", "environment_id is
// required"), "unknown tree kind '{kind}'", then the operation of the kind. An environment update is a
// rename and, with a folder or moveToRoot, a move: two edits, so a failed move leaves the new name.
std::expected<void, StoreError> save_local_tree_item(VaultStore& store, std::string_view profile_id,
                                                     const TreeItemSave& request);
// The local road of delete_tree_item, "resource" included.
std::expected<void, StoreError> delete_local_tree_item(VaultStore& store, std::string_view profile_id,
                                                       std::string_view kind, std::int64_t id);

}  // namespace quorvane
