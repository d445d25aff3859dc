/*
 * Saves and deletes the templates in a contour's snapshot. A save checks its input first, then
 * runs one edit that either changes the stored template or appends a custom one, and answers a
 * copy. A deletion needs the personal accounts as well, because it hands the resources built on
 * the template to remove_resources.
 */
#include "store/local_templates.hpp"

#include <array>
#include <cstdio>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "store/field_rules.hpp"
#include "store/local_contour.hpp"
#include "store/local_resources.hpp"
#include "store/record_lists.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

using Edit = std::expected<void, StoreError>;

std::unexpected<StoreError> refused(std::string message) {
    return std::unexpected(StoreError::invalid(std::move(message)));
}

std::expected<std::string, StoreError> custom_slug() {
    std::array<std::uint8_t, 4> bytes{};
    if (auto filled = fill_random(bytes); !filled) return refused(filled.error().text());
    static constexpr char digits[] = "0123456789abcdef";
    std::string slug = "custom-";
    // The high four bits give the first digit and the low four the second: byte 0xa7 becomes "a7",
    // and 0x05 becomes "05", so the length stays fixed.
    for (std::uint8_t byte : bytes) {
        slug += digits[byte >> 4];
        slug += digits[byte & 0x0f];
    }
    return slug;
}

}  // namespace

std::expected<Template, StoreError> save_local_template(VaultStore& store, std::string_view profile_id,
                                                        std::optional<std::int64_t> template_id, std::string_view name,
                                                        json::JsonValue schema, std::string instructions) {
    auto trimmed = validate_item_name(name);
    if (!trimmed) return refused(std::move(trimmed.error()));
    if (auto checked = validate_template_schema(schema); !checked) return refused(std::move(checked.error()));
    const std::string stamp = now_timestamp(store.services.clock);
    Template saved;
    auto done = with_local_contour(store, profile_id, [&](Contour& contour) -> Edit {
        auto& templates = contour.snapshot.templates;
        if (template_id) {
            Template* stored = find_by_id(templates, *template_id);
            if (stored == nullptr)
                return std::unexpected(StoreError::not_found(std::string(store_texts::template_noun)));
            // For a built-in template the given name and schema are dropped without an error,
            // while the instructions and update time below still change. Both must pass their
            // checks all the same, since those run before the kind is known.
            if (stored->kind == TemplateKind::custom) {
                stored->name = *trimmed;
                stored->schema_json = schema;
            }
            stored->instructions_md = instructions;
            stored->updated_at = stamp;
            saved = *stored;
            return {};
        }
        // Id and slug are both obtained before the append, so a failure of either leaves the list
        // as it was.
        auto id = next_record_id(templates);
        if (!id) return std::unexpected(std::move(id.error()));
        auto slug = custom_slug();
        if (!slug) return std::unexpected(std::move(slug.error()));
        templates.push_back(
            Template{*id, std::move(*slug), *trimmed, TemplateKind::custom, schema, instructions, stamp, stamp});
        saved = templates.back();
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return saved;
}

std::expected<void, StoreError> delete_local_template(VaultStore& store, std::string_view profile_id,
                                                      std::int64_t template_id) {
    return with_local_payload(store, profile_id, [&](Contour& contour, std::vector<PersonalAccount>& accounts) -> Edit {
        Snapshot& snapshot = contour.snapshot;
        const Template* stored = find_by_id(snapshot.templates, template_id);
        if (stored == nullptr) return std::unexpected(StoreError::not_found(std::string(store_texts::template_noun)));
        // Must come before the first erase; stored points into the list and may not be used after
        // it.
        if (stored->kind == TemplateKind::builtin) return refused(std::string(store_texts::builtin_template_kept));
        erase_wiped(snapshot.templates, [&](const Template& t) { return t.id == template_id; });
        // Matches on the template id held by the resources, so it works although the template is
        // already gone. With no match the set is empty and remove_resources returns at once.
        RecordIds resource_ids =
            ids_of(snapshot.resources, [&](const Resource& r) { return r.template_id == template_id; });
        remove_resources(snapshot, accounts, profile_id, resource_ids);
        return {};
    });
}

}  // namespace quorvane
