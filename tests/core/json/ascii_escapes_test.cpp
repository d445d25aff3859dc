/*
 * Checks the two-step conversion of JSON text to pure ASCII: count_characters sorts the text's
 * characters by size, or yields nothing for malformed UTF-8, and its counts are then handed to
 * escape_non_ascii. The size computed from the counts has to equal the real length of the output,
 * and both texts have to parse to equal values.
 */
#include "json/ascii_escapes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/json_value.hpp"

namespace quorvane::json {
namespace {

TEST(AsciiEscapes, EveryCharacterAboveAsciiBecomesItsEscapeAndTheTextReadsTheSame) {
    struct Case {
        std::string text;
        std::string escaped;
        CharacterCount count;
    };
    const Case cases[] = {
        {R"({"a":"b\"\\\n","n":[1,2.5,null]})", R"({"a":"b\"\\\n","n":[1,2.5,null]})", {32, 0, 0}},
        {"[\"\x7f\"]", "[\"\x7f\"]", {5, 0, 0}},
        {"[\"\xc2\x80\xc3\xa9\xdf\xbf\"]", R"(["\u0080\u00e9\u07ff"])", {4, 3, 0}},
        {"[\"ключ\"]", R"(["\u043a\u043b\u044e\u0447"])", {4, 4, 0}},
        {"[\"\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf\"]", R"(["\u0800\u20ac\uffff"])", {4, 3, 0}},
        {"[\"\xf0\x90\x80\x80 \xf0\x9f\x94\x91 \xf4\x8f\xbf\xbf\"]",
         R"(["\ud800\udc00 \ud83d\udd11 \udbff\udfff"])",
         {6, 0, 3}},
        {"{\"ключ\":\"a\xd0\xb1\\u0431\"}", R"({"\u043a\u043b\u044e\u0447":"a\u0431\u0431"})", {14, 5, 0}},
        {"", "", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto count = count_characters(c.text);
        ASSERT_TRUE(count.has_value()) << c.text;
        EXPECT_EQ(count->ascii, c.count.ascii) << c.text;
        EXPECT_EQ(count->basic, c.count.basic) << c.text;
        EXPECT_EQ(count->supplementary, c.count.supplementary) << c.text;
        std::string escaped = escape_non_ascii(c.text, *count);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_EQ(escaped.size(), count->escaped_bytes()) << c.text;
        // Empty text is not a JSON document, so there is no value to compare.
        if (c.text.empty()) continue;
        EXPECT_EQ(JsonValue::parse(escaped), JsonValue::parse(c.text)) << c.text;
    }
}

TEST(AsciiEscapes, TextThatIsNotWellFormedIsNotCounted) {
    // In order: a lone continuation byte, a lone lead byte, an overlong form, an encoded
    // surrogate, a code point above U+10FFFF, and a three-byte sequence cut short.
    for (std::string text : {"\x80", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82"})
        EXPECT_FALSE(count_characters(text).has_value()) << text;
}

TEST(AsciiEscapes, SizesCompareTheEscapedTextWithItsUtf16Units) {
    auto count = count_characters("ab\xd0\xb1\xf0\x9f\x94\x91");
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->utf16_units(), 5u);     // a, b, б, and the key's two units
    EXPECT_EQ(count->escaped_bytes(), 20u);  // a, b, one escape, two escapes
}

}  // namespace
}  // namespace quorvane::json
