#pragma once
// Folders of resources inside an environment, and the resources themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record_mapping.hpp"

namespace quorvane {

struct Folder {
    std::int64_t id = 0;
    std::int64_t environment_id = 0;
    std::optional<std::int64_t> parent_folder_id;  // none: at the top of its environment
    std::string name;
    std::string icon_b64;  // base64 of a PNG picture; empty: none
    std::string created_at;
    std::string updated_at;
    bool operator==(const Folder&) const = default;
};

struct Resource {
    std::int64_t id = 0;
    std::int64_t environment_id = 0;
    std::string name;
    std::optional<std::int64_t> template_id;
    std::optional<std::int64_t> folder_id;  // none: at the top of its environment
    bool is_auth_source = false;
    json::JsonValue data;  // the field values, any JSON value; null when absent
    std::string icon_b64;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Resource&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<Folder> {
    static constexpr std::string_view name = "Folder";
    static constexpr auto members = std::tuple{
        field<&Folder::id>("id"),
        field<&Folder::environment_id>("environment_id"),
        field<&Folder::parent_folder_id>("parent_folder_id", Absent::fallback),
        field<&Folder::name>("name"),
        field<&Folder::icon_b64>("icon_b64", Absent::fallback),
        field<&Folder::created_at>("created_at"),
        field<&Folder::updated_at>("updated_at"),
    };
};

template <>
struct Record<Resource> {
    static constexpr std::string_view name = "Resource";
    static constexpr auto members = std::tuple{
        field<&Resource::id>("id"),
        field<&Resource::environment_id>("environment_id"),
        field<&Resource::name>("name"),
        field<&Resource::template_id>("template_id"),  // required in the array form
        field<&Resource::folder_id>("folder_id", Absent::fallback),
        field<&Resource::is_auth_source>("is_auth_source", Absent::fallback),
        field<&Resource::data>("data", Absent::fallback),
        field<&Resource::icon_b64>("icon_b64", Absent::fallback),
        field<&Resource::created_at>("created_at"),
        field<&Resource::updated_at>("updated_at"),
    };
};

}  // namespace quorvane::json
