#pragma once
// The eighteen built-in templates that seed every new local contour, held as JSON documents and read
// anew on each call.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/templates.hpp"
#include "store/store_error.hpp"

namespace quorvane {

// One catalog document as read; its "kind" is not read, every catalog entry becomes a built-in template.
struct BuiltinTemplate {
    std::string slug;
    std::string name;
    json::JsonValue schema;
    std::string instructions_md;
};

// The catalog documents in catalog order (ssh first, ldap last).
std::span<const std::string_view> builtin_template_documents_list();

// The templates with ids 1 to 18, kind builtin, `stamp` as both creation and update time. A document that
// cannot be read: "Invalid builtin template catalog: {reader's text}", and no template.
std::expected<std::vector<Template>, StoreError> load_builtin_templates(std::string_view stamp);

// The same reading over any documents.
std::expected<std::vector<Template>, StoreError> read_template_documents(std::span<const std::string_view> documents,
                                                                         std::string_view stamp);

}  // namespace quorvane

namespace quorvane::json {

template <>
struct Record<BuiltinTemplate> {
    static constexpr std::string_view name = "BuiltinTemplate";
    static constexpr auto members = std::tuple{
        field<&BuiltinTemplate::slug>("slug"),
        field<&BuiltinTemplate::name>("name"),
        field<&BuiltinTemplate::schema>("schema", Absent::required),
        field<&BuiltinTemplate::instructions_md>("instructions_md"),
    };
};

}  // namespace quorvane::json
