#include "json/text_writer.hpp"

#include "json/record_mapping.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Into a fresh string the text is sized by a measuring pass that leaves escapes out: the same bytes as a
// plain write, whether the escapes fit the room left for them or make the text grow.
TEST(TextWriter, FreshTextSizedByMeasuringPassHoldsTheSameBytes) {
    const JsonValue value = JsonValue::object({
        {"plain", "abc"},
        {"escapes", "say \"hi\" \\ \t\n\r\b\f"},
        {"controls", std::string("\0\x01\x1f", 3)},
        {"unicode", "\xc3\xa9t\xc3\xa9 \xe6\xbc\xa2 /"},
        {"long", std::string(300, 'x') + "\"" + std::string(9, 'y')},
        {"numbers", JsonValue::array({JsonValue(-12), JsonValue(std::uint64_t{18446744073709551615u}), JsonValue(0.1)})},
        {"other", JsonValue::array({JsonValue(true), JsonValue(nullptr)})},
        {"name \"quoted\"", JsonValue::object()},
    });
    std::string fresh;
    write_text(fresh, value);
    EXPECT_EQ(fresh, write_value_text(value));
    EXPECT_LE(fresh.capacity(), fresh.size() + fresh.size() / 16 + 64);  // sized once, never doubled

    const std::vector<std::string> escapes(50, std::string(40, '\n'));  // each byte written as two
    std::string escaped_item = "\"";
    for (int i = 0; i < 40; ++i) escaped_item += "\\n";
    escaped_item += '"';
    std::string expected = "[" + escaped_item;
    for (int i = 1; i < 50; ++i) expected += "," + escaped_item;
    std::string grown;
    write_text(grown, escapes);
    EXPECT_EQ(grown, expected + "]");
}

}  // namespace
}  // namespace quorvane::json
