#include "json/text_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::json {
namespace {

TEST(TextWriter, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"a\tb", R"("a\tb")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a/b", R"("a/b")"},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
        {"\x1f", R"("\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        std::string out;
        TextWriter(out).string(c.text);
        EXPECT_EQ(out, c.written);
    }
}

TEST(TextWriter, NumbersReadBackAsTheSameKind) {
    JsonValue value = JsonValue::array({JsonValue(1.0), JsonValue(100.0), JsonValue(0.1), JsonValue(-0.0),
                                        JsonValue(1e300), JsonValue(std::int64_t{-9223372036854775807 - 1}),
                                        JsonValue(std::uint64_t{18446744073709551615u})});
    EXPECT_EQ(write_value_text(value), "[1.0,100.0,0.1,-0.0,1e+300,-9223372036854775808,18446744073709551615]");
}

}  // namespace
}  // namespace quorvane::json
