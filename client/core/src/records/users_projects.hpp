/*
 * Value types for people and projects, with the tables that map them to JSON. A User and a
 * TeamMember are separate records: the first has a role from a closed set, the second belongs to
 * one project through project_id and carries contact texts. No member in these tables has a
 * fallback.
 */
#pragma once
// Users of the node with their roles, projects, and the contacts (team members) of projects.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

// The position of each value selects its name in Enum<Role>, so reordering one list without the
// other would change what a decoded role means.
enum class Role { admin, editor, viewer };

// created_at and updated_at are plain text, so equality compares their spelling: the same moment
// written in two ways makes two users unequal.
struct User {
    std::int64_t id = 0;
    std::string username;
    Role role = Role::admin;
    std::string created_at;
    std::string updated_at;
    bool operator==(const User&) const = default;
};

// Other records refer to a project by its id, as TeamMember does through project_id; the name is
// only a text, and nothing here makes it unique.
struct Project {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Project&) const = default;
};

// A contact of a project; its `role` is free text, not a `Role`.
struct TeamMember {
    std::int64_t id = 0;
    std::int64_t project_id = 0;
    std::string name;
    std::string role;
    std::string email;
    std::string telegram;
    std::string created_at;
    std::string updated_at;
    bool operator==(const TeamMember&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

// Role::editor has the value 1 and names[1] is "editor"; the array size of 3 has to grow with the
// enum.
template <>
struct Enum<Role> {
    static constexpr std::array<std::string_view, 3> names = {"admin", "editor", "viewer"};
};

// The role goes through Enum<Role>, so its JSON form is one of the three names and not a number.
template <>
struct Record<User> {
    static constexpr std::string_view name = "User";
    static constexpr auto members = std::tuple{
        field<&User::id>("id"),
        field<&User::username>("username"),
        field<&User::role>("role"),
        field<&User::created_at>("created_at"),
        field<&User::updated_at>("updated_at"),
    };
};

template <>
struct Record<Project> {
    static constexpr std::string_view name = "Project";
    static constexpr auto members = std::tuple{
        field<&Project::id>("id"),
        field<&Project::name>("name"),
        field<&Project::description>("description"),
        field<&Project::created_at>("created_at"),
        field<&Project::updated_at>("updated_at"),
    };
};

// The role is mapped as a string here, so any text passes, including one that happens to equal a
// Role name.
template <>
struct Record<TeamMember> {
    static constexpr std::string_view name = "TeamMember";
    static constexpr auto members = std::tuple{
        field<&TeamMember::id>("id"),
        field<&TeamMember::project_id>("project_id"),
        field<&TeamMember::name>("name"),
        field<&TeamMember::role>("role"),
        field<&TeamMember::email>("email"),
        field<&TeamMember::telegram>("telegram"),
        field<&TeamMember::created_at>("created_at"),
        field<&TeamMember::updated_at>("updated_at"),
    };
};

}  // namespace quorvane::json
