/*
 * Plain value types for templates and certificates, each paired with a JSON table in the second
 * namespace. The tables name the members by pointer, so renaming a struct member does not change
 * its JSON key.
 */
#pragma once
// Resource templates with their kind, and the certificate facts of a resource.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"

namespace quorvane {

// The order is tied to the names in Enum<TemplateKind>: builtin is 0 and custom is 1, so a new
// kind needs its name at the same position there.
enum class TemplateKind { builtin, custom };

struct Template {
    std::int64_t id = 0;
    std::string slug;
    std::string name;
    TemplateKind kind = TemplateKind::builtin;
    json::JsonValue schema_json;  // any JSON value, null included
    std::string instructions_md;
    std::string created_at;
    std::string updated_at;
    bool operator==(const Template&) const = default;
};

// resource_id links the facts to their resource. The dates are kept as text, so comparing two of
// them as moments needs parsing first.
struct Certificate {
    std::int64_t resource_id = 0;
    std::string cn;
    std::vector<std::string> san;
    std::string not_before;
    std::string not_after;
    std::string fetched_at;
    bool operator==(const Certificate&) const = default;
};

}  // namespace quorvane

namespace quorvane::json {

// Matched by position: TemplateKind::custom has the value 1 and names[1] is "custom".
template <>
struct Enum<TemplateKind> {
    static constexpr std::array<std::string_view, 2> names = {"builtin", "custom"};
};

template <>
struct Record<Template> {
    static constexpr std::string_view name = "Template";
    static constexpr auto members = std::tuple{
        field<&Template::id>("id"),
        field<&Template::slug>("slug"),
        field<&Template::name>("name"),
        field<&Template::kind>("kind"),
        field<&Template::schema_json>("schema_json"),
        field<&Template::instructions_md>("instructions_md"),
        field<&Template::created_at>("created_at"),
        field<&Template::updated_at>("updated_at"),
    };
};

// Only san and fetched_at may be left out; they then stay an empty list and an empty string.
template <>
struct Record<Certificate> {
    static constexpr std::string_view name = "Certificate";
    static constexpr auto members = std::tuple{
        field<&Certificate::resource_id>("resource_id"),
        field<&Certificate::cn>("cn"),
        field<&Certificate::san>("san", Absent::fallback),
        field<&Certificate::not_before>("not_before"),
        field<&Certificate::not_after>("not_after"),
        field<&Certificate::fetched_at>("fetched_at", Absent::fallback),
    };
};

}  // namespace quorvane::json
