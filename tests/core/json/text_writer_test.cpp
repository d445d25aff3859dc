#include "json/text_writer.hpp"

#include "json/record_mapping.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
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

// Texts are scanned in blocks of eight and sixteen bytes, the last block overlapping the one before: every
// byte that needs an escape is found at every place of texts around those sizes, and the bytes that need
// none (non-ASCII, U+2028 and U+2029 among them) are written as they are.
TEST(TextWriter, EscapesFoundAtEveryPlaceOfTheText) {
    struct Case {
        std::string byte;
        std::string written;
    };
    std::vector<Case> cases = {
        {"\"", R"(\")"},
        {"\\", R"(\\)"},
        {"\b", R"(\b)"},
        {"\t", R"(\t)"},
        {"\n", R"(\n)"},
        {"\f", R"(\f)"},
        {"\r", R"(\r)"},
        {"/", "/"},
        {"\x7f", "\x7f"},
        {" ", " "},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\xe2\x80\xa8", "\xe2\x80\xa8"},
        {"\xe2\x80\xa9", "\xe2\x80\xa9"},
        {"\xf0\x9f\x94\x91", "\xf0\x9f\x94\x91"},
    };
    const std::string short_escapes = "\b\t\n\f\r";
    for (int c = 0; c < 0x20; ++c) {
        if (short_escapes.find(static_cast<char>(c)) != std::string::npos) continue;
        char sequence[7];
        std::snprintf(sequence, sizeof sequence, "\\u%04x", c);
        cases.push_back({std::string(1, static_cast<char>(c)), sequence});
    }
    // Neighbours right above the control characters and above ASCII, which a word-wide test could mistake.
    const std::pair<char, char> fillers[] = {{'a', 'z'}, {'!', '\xa0'}};
    for (const auto& c : cases) {
        for (const auto& [fill_before, fill_after] : fillers) {
            for (std::size_t length = 1; length <= 40; ++length) {
                for (std::size_t at = 0; at < length; ++at) {
                    const std::string before(at, fill_before), after(length - at - 1, fill_after);
                    std::string out;
                    TextWriter(out).string(before + c.byte + after);
                    ASSERT_EQ(out, "\"" + before + c.written + after + "\"") << "length " << length << ", at " << at;
                }
            }
        }
    }
    // Two escapes: one in the whole blocks and one in the overlapping last block.
    std::string out;
    TextWriter(out).string(std::string(3, 'a') + "\n" + std::string(14, 'b') + "\"" + "c");
    EXPECT_EQ(out, R"("aaa\nbbbbbbbbbbbbbb\"c")");
}

// Each byte's escape as JSON defines it, one byte at a time: what the writer's block scans must agree with.
std::string quoted_byte_by_byte(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char sequence[7];
                    std::snprintf(sequence, sizeof sequence, "\\u%04x", c);
                    out += sequence;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// After the first escape the text is scanned on from each escape in blocks of eight and sixteen bytes and
// written a span of 4096 bytes at a time into room for the span's worst case: escapes side by side and at
// every distance, multi-byte characters across the edges of blocks and spans, texts made of escapes only,
// into a text with room and into one that has to grow.
TEST(TextWriter, EscapesAfterTheFirstAtEveryBlockAndSpanEdge) {
    std::vector<std::string> texts;
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t first = 0; first + 1 < length; ++first) {
            for (std::size_t second = first + 1; second < length; ++second) {
                std::string text(length, 'a');
                text[first] = '\n';
                text[second] = second % 2 ? '"' : '\x01';
                texts.push_back(text);
            }
        }
    }
    for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x91"}) {
        for (std::size_t before = 0; before <= 34; ++before) {
            std::string text(1, '\t');
            texts.push_back(text.append(before, 'b').append(character).append("\\").append(character).append(20, 'c'));
        }
        for (std::size_t at = 4090; at <= 4100; ++at) {
            std::string text(1, '"');
            texts.push_back(text.append(at, 'd').append(character).append("\r").append(10, 'e'));
        }
    }
    for (std::size_t length : {4095, 4096, 4097, 8193}) {
        texts.push_back(std::string(length, '\x1f'));
        texts.push_back(std::string(length, '"'));
        std::string mixed(1, '\n');
        mixed.append(length, 'f');
        mixed[length / 2] = '\\';
        mixed.back() = '\b';
        texts.push_back(mixed);
    }
    for (const auto& text : texts) {
        std::string grown;
        TextWriter(grown).string(text);
        ASSERT_EQ(grown, quoted_byte_by_byte(text)) << testing::PrintToString(text);
        std::string with_room = "[";
        with_room.reserve(8 * text.size() + 16);
        TextWriter(with_room).string(text);
        ASSERT_EQ(with_room, std::string("[").append(quoted_byte_by_byte(text))) << testing::PrintToString(text);
    }
}

// A record's names with their values in one piece, as a name and a value written apart would be.
TEST(TextWriter, MemberWithItsValueInOnePieceAsWrittenApart) {
    const std::string texts[] = {"", "plain", "tab\there", std::string(20, 'x') + "\"", "\xd0\x96"};
    const std::int64_t integers[] = {0, 7, -7, 1234567890123, -9223372036854775807 - 1, 9223372036854775807};
    for (bool first : {true, false}) {
        for (const auto& text : texts) {
            std::string joined, apart;
            bool joined_first = first, apart_first = first;
            TextWriter(joined).plain_member_string("note", text, joined_first);
            TextWriter writer(apart);
            writer.plain_member_name("note", apart_first);
            writer.string(text);
            EXPECT_EQ(joined, apart);
            EXPECT_FALSE(joined_first);
        }
        for (std::int64_t value : integers) {
            std::string joined, apart;
            bool joined_first = first, apart_first = first;
            TextWriter(joined).plain_member_integer("id", value, joined_first);
            TextWriter writer(apart);
            writer.plain_member_name("id", apart_first);
            writer.integer(value);
            EXPECT_EQ(joined, apart);
        }
    }
}

TEST(TextWriter, IntegersWrittenInFullAndMeasuredAlike) {
    auto check = [](auto value) {
        std::string out;
        TextMeasure measure;
        if constexpr (std::is_signed_v<decltype(value)>) {
            TextWriter(out).integer(value);
            measure.integer(value);
        } else {
            TextWriter(out).unsigned_integer(value);
            measure.unsigned_integer(value);
        }
        EXPECT_EQ(out, std::to_string(value));
        EXPECT_EQ(measure.bytes(), out.size()) << value;
    };
    const std::int64_t signed_values[] = {0,
                                          7,
                                          -7,
                                          9,
                                          10,
                                          99,
                                          100,
                                          999,
                                          1000,
                                          9999,
                                          10000,
                                          99999,
                                          100000,
                                          -10000,
                                          1234567890123,
                                          -9223372036854775807 - 1,
                                          9223372036854775807};
    for (std::int64_t value : signed_values) check(value);
    const std::uint64_t unsigned_values[] = {0, 1, 10, 10000000000000000000u, 18446744073709551615u};
    for (std::uint64_t value : unsigned_values) check(value);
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
        {"numbers",
         JsonValue::array({JsonValue(-12), JsonValue(std::uint64_t{18446744073709551615u}), JsonValue(0.1)})},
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

// A fresh text of more than 8 MiB has its room asked for in huge pages: the same bytes as a text written
// into room reserved beforehand, still sized once.
TEST(TextWriter, LargeFreshTextHoldsTheSameBytes) {
    const std::vector<std::string> texts(40000, std::string(240, 'x') + "\t\xc3\xa9");
    std::string fresh;
    write_text(fresh, texts);
    std::string reserved;
    reserved.reserve(fresh.size());
    write_text(reserved, texts);
    EXPECT_GT(fresh.size(), std::size_t{9} << 20);
    EXPECT_EQ(fresh, reserved);
    EXPECT_LE(fresh.capacity(), fresh.size() + fresh.size() / 16 + 64);
}

}  // namespace
}  // namespace quorvane::json
