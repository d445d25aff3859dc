/*
 * Parses the JSON documents compiled in through the `.inc` file into template records, all or
 * nothing: the first unreadable document drops the records already built. The include sits inside
 * the unnamed namespace, so other units reach the documents only through the accessor below.
 */
#include "store/template_catalog.hpp"

#include "common/text_pattern.hpp"
#include "store/store_texts.hpp"

#include <array>

namespace quorvane {
namespace {

#include "store/builtin_template_documents.inc"

}  // namespace

std::span<const std::string_view> builtin_template_documents_list() { return builtin_template_documents; }

std::expected<std::vector<Template>, StoreError> read_template_documents(std::span<const std::string_view> documents,
                                                                         std::string_view stamp) {
    std::vector<Template> templates;
    templates.reserve(documents.size());
    for (std::string_view document : documents) {
        auto read = json::read_text<BuiltinTemplate>(document);
        if (!read)
            return std::unexpected(
                StoreError::invalid(fill_text(store_texts::bad_builtin_templates, {read.error().text()})));
        Template record;
        // The id is the position counted from 1, taken before the record is appended: the first
        // document gets 0 + 1 = 1. Inserting or reordering documents therefore shifts the ids of
        // those after them.
        record.id = std::int64_t(templates.size()) + 1;
        record.slug = std::move(read->slug);
        record.name = std::move(read->name);
        record.kind = TemplateKind::builtin;
        record.schema_json = std::move(read->schema);
        record.instructions_md = std::move(read->instructions_md);
        record.created_at = std::string(stamp);
        record.updated_at = std::string(stamp);
        templates.push_back(std::move(record));
    }
    return templates;
}

std::expected<std::vector<Template>, StoreError> load_builtin_templates(std::string_view stamp) {
    return read_template_documents(builtin_template_documents, stamp);
}

}  // namespace quorvane
