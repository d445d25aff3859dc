/*
 * Pins down the byte-level JSON reader: its error texts and places, string decoding, the nesting
 * limit and the skipping of values. Most tests go through read_text into a free value, while the
 * skipping tests drive PullReader by hand. The two ways differ on purpose: reading refuses lone
 * surrogate escapes, numbers beyond a double and deep nesting, whereas skipping checks the syntax
 * and lets these pass.
 */
#include "json/pull_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/record_mapping.hpp"

namespace quorvane::json {
namespace {

// Folds both outcomes into one string, so a table can compare success and failure alike; "ok"
// stands for a text that was read.
std::string value_error(std::string_view text, ReadOptions options = {}) {
    auto result = read_text<JsonValue>(text, options);
    return result ? std::string("ok") : result.error().text();
}

TEST(PullReader, MalformedTextGivesTheReadersTextAndPlace) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\u12\"", "invalid escape at line 1 column 6"},
        {"[\"\\u1\", 2]", "invalid escape at line 1 column 6"},
        {"\"\\u12zz\"", "invalid escape at line 1 column 6"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\uG234\"", "invalid escape at line 1 column 4"},
        {"\"\\ud800\\u00G0\"", "invalid escape at line 1 column 12"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},          // overlong "/"
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},      // encoded surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},  // above U+10FFFF
        {"1 2", "trailing characters at line 1 column 3"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.error) << c.text;
}

TEST(PullReader, DecodesEscapesAndKeepsUtf8) {
    auto value = read_text<JsonValue>(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀"])");
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ((*value)[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ((*value)[1], "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ((*value)[2], "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(PullReader, FreeValuesOrderMembersByNameAndKeepTheLastOfARepeatedName) {
    auto value = read_text<JsonValue>(R"({"b":1,"a":{"z":1,"y":2,"z":3},"n":18446744073709551615,"f":1.5,"m":-3})");
    ASSERT_TRUE(value);
    EXPECT_EQ(write_value_text(*value), R"({"a":{"y":2,"z":3},"b":1,"f":1.5,"m":-3,"n":18446744073709551615})");
    // 18446744073709551615 is the largest unsigned 64-bit number. It does not fit a signed one and
    // would lose digits as a double, so it has to stay unsigned.
    EXPECT_TRUE((*value)["n"].is_number_unsigned());
    EXPECT_TRUE((*value)["m"].is_number_integer());
}

TEST(PullReader, NestingLimitCountsOpenContainers) {
    std::string deepest_allowed = std::string(127, '[') + std::string(127, ']');
    std::string one_more = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(value_error(deepest_allowed), "ok");
    // The error comes at the 128th opening bracket, before any closing one is seen: the limit is
    // on containers open at once.
    EXPECT_EQ(value_error(one_more), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(value_error(one_more, {.max_depth = 256}), "ok");
}

TEST(PullReader, SkipsAnyDepthWithoutRecursion) {
    // A million nested arrays inside a member that the record does not name.
    constexpr std::size_t depth = 1'000'000;
    // The default limit of a read would stop this text at its 128th container; skip_value has to
    // get through it without a stack frame for each level.
    std::string text = "{\"entity_type\":\"entry\",\"entity_id\":5,\"deep\":" + std::string(depth, '[') +
                       std::string(depth, ']') + "}";
    PullReader reader(text);
    // Steps past the opening brace, since next_member expects to be inside the object.
    reader.advance();
    // The loop never changes this flag itself; telling the first member, which has no comma before
    // it, from later ones is left to next_member.
    bool first = true;
    int members = 0;
    while (true) {
        // Two answers in one: a failed result is a syntax error, while a successful one holding
        // false means that no member is left. For each member the order is next_member, read_key,
        // member_colon, then the value.
        auto more = reader.next_member(first);
        ASSERT_TRUE(more) << more.error().text();
        if (!*more) break;
        ASSERT_TRUE(reader.read_key());
        ASSERT_TRUE(reader.member_colon());
        auto skipped = reader.skip_value();
        ASSERT_TRUE(skipped) << skipped.error().text();
        ++members;
    }
    // "entity_type", "entity_id" and "deep"; a skip that stopped early inside the arrays would not
    // get to the end of the object with this count.
    EXPECT_EQ(members, 3);
    EXPECT_TRUE(reader.end_object());
}

TEST(PullReader, SkippingStillChecksTheSyntax) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Skipping gives the same wording and places as reading: [1,] is a trailing comma at column 4
    // in both tables. In the nested rows the error names the innermost open container, so {"a":{
    // ends inside an object.
    const Case cases[] = {
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[{\"a\":[1, ]}]", "trailing comma at line 1 column 11"},
        {"{\"a\":1, \"b\"}", "expected `:` at line 1 column 12"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\":{", "EOF while parsing an object at line 1 column 6"},
        {"[\"\\q\"]", "invalid escape at line 1 column 4"},
        {"[\"\\u12G4\"]", "invalid escape at line 1 column 7"},
        {"[\"\\u1\"]", "invalid escape at line 1 column 6"},
        {"[\"\xff\"]", "invalid unicode code point at line 1 column 4"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"[tru]", "expected ident at line 1 column 5"},
    };
    for (const auto& c : cases) {
        PullReader reader(c.text);
        auto skipped = reader.skip_value();
        ASSERT_FALSE(skipped) << c.text;
        EXPECT_EQ(skipped.error().text(), c.error) << c.text;
    }
}

TEST(PullReader, SkipsAnyWellFormedValueThatReadingRefuses) {
    // Escapes of lone surrogates and numbers beyond a double are well-formed JSON: passed over when
    // skipped, refused only when read.
    const std::string texts[] = {
        R"(["\ud800", "\udc00", "\ud800\u0041", "\ud800x"])",
        "[1e400, -1e400, 123456789e999999]",
        R"({"a":{"b":"\udfff"},"c":[1e400]})",
    };
    for (const auto& text : texts) {
        PullReader reader(text);
        auto skipped = reader.skip_value();
        EXPECT_TRUE(skipped) << text << ": " << skipped.error().text();
        // Shows that the skip consumed the whole value and did not stop at the odd escape or
        // number.
        EXPECT_TRUE(reader.end_of_text()) << text;
        // The same text must fail when read, or the row would not show a difference between
        // skipping and reading.
        EXPECT_NE(value_error(text), "ok") << text;
    }
}

}  // namespace
}  // namespace quorvane::json
