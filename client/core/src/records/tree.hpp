/*
 * Describes a tree by ids instead of pointers: each record names its project and, where it has
 * one, the folder above it. The structs hold the values and the Record tables below them give the
 * JSON keys. Nothing here checks that a named project or folder exists, so code that builds the
 * tree has to look the ids up.
 */
#pragma once
// The part of a project's tree above resources: environments and the project folders that group them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

// project_id is set beside the optional folder id, so the project of an environment is known
// without walking up its folders.
struct Environment {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> project_folder_id;  // none: directly in its project
    std::string name;
    std::string url;
    std::string dns;
    std::string hosts;
    std::string description;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Environment&) const = default;
};

// Folders nest through parent_folder_id: with folder 5 under folder 2 and folder 2 without a
// parent, the walk from 5 goes to 2 and ends there.
struct ProjectFolder {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::optional<std::int64_t> parent_folder_id;  // none: directly in its project
    std::string name;
    std::string created_at;
    std::string updated_at;
    bool operator==(const ProjectFolder&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

// The folder id and the four descriptive texts may be absent. A missing project_folder_id leaves
// the optional empty, which places the environment directly in its project.
template <>
struct Record<Environment> {
    static constexpr std::string_view name = "Environment";
    static constexpr auto members = std::tuple{
        field<&Environment::id>("id"),
        field<&Environment::project_id>("project_id"),
        field<&Environment::project_folder_id>("project_folder_id", Absent::fallback),
        field<&Environment::name>("name"),
        field<&Environment::url>("url", Absent::fallback),
        field<&Environment::dns>("dns", Absent::fallback),
        field<&Environment::hosts>("hosts", Absent::fallback),
        field<&Environment::description>("description", Absent::fallback),
        field<&Environment::created_at>("created_at"),
        field<&Environment::updated_at>("updated_at"),
    };
};

// No member has a fallback here, unlike the project_folder_id of an Environment, so the two tables
// differ in what they accept for a missing folder.
template <>
struct Record<ProjectFolder> {
    static constexpr std::string_view name = "ProjectFolder";
    static constexpr auto members = std::tuple{
        field<&ProjectFolder::id>("id"),
        field<&ProjectFolder::project_id>("project_id"),
        field<&ProjectFolder::parent_folder_id>("parent_folder_id"),  // required in the array form
        field<&ProjectFolder::name>("name"),
        field<&ProjectFolder::created_at>("created_at"),
        field<&ProjectFolder::updated_at>("updated_at"),
    };
};

}  // namespace quorvane::json
