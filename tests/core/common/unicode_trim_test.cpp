/*
 * Runs one table through the trimmer: white space of one to three UTF-8 bytes goes from both ends,
 * while inner spaces, look-alikes and malformed bytes stay.
 */
#include "common/unicode_trim.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(UnicodeTrim, RemovesWhiteSpaceOfEveryKindFromBothEndsOnly) {
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  a b  ", "a b"},
        {"\u00a0\u3000Steps\u2028", "Steps"},
        {"\u2003x\u00a0y\u205f", "x\u00a0y"},
        {"\u0085line\u1680", "line"},
        {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not White_Space
        {"Привет ", "Привет"},
        {"\xff ", "\xff"},  // a stray byte is content
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
    }
}

}  // namespace
}  // namespace quorvane
