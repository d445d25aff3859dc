/*
 * Runs one table of patterns through the placeholder filler, covering Latin and Cyrillic text,
 * missing values, empty values and an unclosed brace.
 */
#include "common/text_pattern.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(FillText, PlaceholdersTakeTheValuesInOrderAndOnlyThePatternIsScanned) {
    struct Case {
        std::string_view pattern;
        // The array behind a braced list lives as long as the list object it initialises, here as
        // long as the table, so these views still hold in the loop.
        std::initializer_list<std::string_view> values;
        std::string_view filled;
    };
    const Case cases[] = {
        {"vault is locked", {}, "vault is locked"},
        {"profile {id} not found", {"p1"}, "profile p1 not found"},
        {"server returned {status}: {detail}", {"403", "forbidden"}, "server returned 403: forbidden"},
        {"у поля '{field}' неизвестный тип '{type}'", {"host", "ip"}, "у поля 'host' неизвестный тип 'ip'"},
        {"{detail}; причина: {cause}", {"a", "b"}, "a; причина: b"},
        // A value's own braces stay as they are; a placeholder without a value too.
        {"поле '{field}' обязательно", {"{x}"}, "поле '{x}' обязательно"},
        {"server returned {status}: {detail}", {"500"}, "server returned 500: {detail}"},
        {"network error: {detail}", {""}, "network error: "},
        {"unclosed {brace", {"v"}, "unclosed {brace"},
    };
    // Values go in by position, not by the name in braces: "p1" fills {id} simply because it comes
    // first.
    for (const Case& c : cases) EXPECT_EQ(fill_text(c.pattern, c.values), c.filled) << c.pattern;
}

}  // namespace
}  // namespace quorvane
