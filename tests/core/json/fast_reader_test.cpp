/*
 * Holds the fast reading pass against the exact reader on the same texts. read_text_fast fills an
 * object and returns a bare bool, where false means either that the text is bad or that it has a
 * form the pass leaves alone. read_text then relies on the exact reader for the value or the
 * error. So the fast pass must refuse the faulty texts, must build an equal object where it
 * accepts, and must not change the errors a caller sees.
 */
#include "json/fast_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "json/record_mapping.hpp"

namespace quorvane::json {
namespace {

enum class Colour { red, green };

struct Account {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::int64_t> parent;
    std::vector<std::string> tags;
    std::uint16_t port = 0;
    bool active = false;
    Colour colour = Colour::red;
    JsonValue data;
    bool operator==(const Account&) const = default;
};

// The account's members sit in the same JSON object as "secret", not in a nested one, so the
// reader has to sort incoming names between the two structs.
struct Secret {
    Account account;
    std::string secret;
    bool operator==(const Secret&) const = default;
};

struct Strict {
    std::uint64_t size = 0;
    bool operator==(const Strict&) const = default;
};

}  // namespace

// An explicit specialisation has to stand in a namespace that encloses its template, so the
// anonymous namespace is closed before these and opened again after them.
template <>
struct Enum<Colour> {
    static constexpr std::array<std::string_view, 2> names = {"red", "green"};
};

template <>
struct Record<Account> {
    static constexpr std::string_view name = "Account";
    // The order matters as well as the names: the array form of a record is matched by position,
    // and [1,"a",null,[],0,false,"red",null] in a test below follows this list. Members marked
    // Absent::fallback may be missing and keep their defaults; "id" and "name" may not.
    static constexpr auto members = std::tuple{
        field<&Account::id>("id"),
        field<&Account::name>("name"),
        field<&Account::parent>("parent", Absent::fallback),
        field<&Account::tags>("tags", Absent::fallback),
        field<&Account::port>("port", Absent::fallback),
        field<&Account::active>("active", Absent::fallback),
        field<&Account::colour>("colour", Absent::fallback),
        field<&Account::data>("data", Absent::fallback),
    };
};

template <>
struct Record<Secret> {
    static constexpr std::string_view name = "Secret";
    static constexpr auto members = std::tuple{embed<&Secret::account>(), field<&Secret::secret>("secret")};
};

template <>
struct Record<Strict> {
    static constexpr std::string_view name = "Strict";
    // Without this flag an unknown member is passed over, as "other" is for Account; with it,
    // {"size":1,"other":2} is refused.
    static constexpr bool refuses_unknown_members = true;
    static constexpr auto members = std::tuple{field<&Strict::size>("size")};
};

namespace {

// Reports just whether the fast pass took the text; the object it filled is dropped. Tests that
// care about the content call read_text_fast themselves.
template <class T>
bool fast(std::string_view text, ReadOptions options = {}) {
    T out{};
    return read_text_fast(text, options, out);
}

// Sixteen bytes: strings longer than that cross a block of the string scan.
const std::string block = "0123456789abcdef";

TEST(FastReader, RefusesWhatTheExactReaderRefuses) {
    // Numbers stand one past their limits: 9223372036854775808 is the largest int64 plus one, and
    // 65536 the largest uint16 plus one. In the string cases block.substr(1) leaves fifteen
    // characters, so a \xd0 after it is the sixteenth byte and whatever should complete the
    // sequence falls into the next block.
    const std::string cases[] = {
        "",
        "{",
        R"({"id":1,"name":"a")",
        R"({"id":1,"name":"a",})",
        R"({"id":1,"name":"a"} x)",
        R"({"id":1})",                    // a required member absent
        R"({"id":1,"name":"a","id":2})",  // a member given twice
        R"({"id":1,"name":"a","parent":1.0})",
        R"({"id":-0,"name":"a"})",
        R"({"id":01,"name":"a"})",
        R"({"id":9223372036854775808,"name":"a"})",
        R"({"id":-9223372036854775809,"name":"a"})",
        R"({"id":1,"name":"a","port":65536})",
        R"({"id":1,"name":"a","active":tru})",
        R"({"id":1,"name":"a","colour":"blue"})",
        R"({"id":1,"name":"a","tags":["x",]})",
        R"({"id":1,"name":"a","tags":null})",
        R"({"id":1,"name":"a","data":1e400})",
        R"({"id":1,"name":"a","data":[1,]})",
        R"({"id":1,"name":"a","data":{"k":1,}})",
        R"({"id":1,"name":"\ud800"})",  // a lone surrogate, read
        R"({"id":1,"name":"\udc00"})",
        R"({"id":1,"name":"\ud800\u0041"})",
        R"({"id":1,"name":"\x"})",
        R"({"id":1,"name":"\u12G4"})",
        R"({"id":1,"name":"a","other":[1,]})",  // passed over, still checked
        R"({"id":1,"name":"a","other":"\q"})",
        R"({"id":1,"name":"a","other":1.})",
        "{\"id\":1,\"name\":\"" + block + "\xff\"}",            // malformed UTF-8 after a whole block
        "{\"id\":1,\"name\":\"" + block.substr(1) + "\xd0\"}",  // a sequence cut off by the quote
        "{\"id\":1,\"name\":\"\xed\xa0\x80\"}",                 // an encoded surrogate
        "{\"id\":1,\"name\":\"\xc0\xaf\"}",                     // an overlong form
        "{\"id\":1,\"name\":\"" + block + "\x01\"}",            // a control character after a whole block
        "{\"id\":1,\"name\":\"" + block.substr(1) +
            "\xd0"
            "A" +
            block + "\"}",  // a lead byte, then ASCII
        "{\"id\":1,\"name\":\"" + block.substr(1) + "\xd0\xd0\xb1" + block + "\"}",
        "{\"id\":1,\"name\":\"" + block.substr(1) + "\xd0\xb1\xe2\x82" + block + "\"}",  // cut after two-byte ones
        "{\"id\":1,\"name\":\"a\",\"other\":\"" + block + "\xf4\x90\x80\x80\"}",
        "{\"id\":1,\"name\":\"" + block + block,  // the text ends inside a string
    };
    for (const auto& text : cases) {
        // The exact reader is asked too, because a false from the fast pass alone does not show
        // that a text is wrong: it also returns false for valid forms it does not handle.
        EXPECT_FALSE(read_text_exact<Account>(text)) << text;
        EXPECT_FALSE(fast<Account>(text)) << text;
    }
    // The last text opens 128 arrays, one more than the default nesting budget lets through.
    const std::string value_cases[] = {"[1 2]", "nul", "-", "1e", "\"a", std::string(128, '[') + std::string(128, ']')};
    for (const auto& text : value_cases) {
        EXPECT_FALSE(read_text_exact<JsonValue>(text)) << text;
        EXPECT_FALSE(fast<JsonValue>(text)) << text;
    }
    EXPECT_FALSE(fast<Strict>(R"({"size":1,"other":2})"));
    // "port" belongs to the embedded account, so its type is checked through the embedding; the
    // next line leaves out the required "secret" of the outer record.
    EXPECT_FALSE(fast<Secret>(R"({"id":1,"name":"a","secret":"s","port":"x"})"));
    EXPECT_FALSE(fast<Secret>(R"({"id":1,"name":"a"})"));
}

TEST(FastReader, ReadsWhatItAcceptsAsTheExactReaderDoes) {
    // These include the limits themselves (both ends of int64, and 65535 for the port) and a
    // skipped member holding a lone surrogate and 1e400, which would be refused if they were read
    // into a value.
    const std::string cases[] = {
        R"({"id":1,"name":"a"})",
        R"({"name":"a","id":1})",  // members in another order
        " {\n\t\"id\" : 1 ,\r\n \"name\" : \"a\" , \"tags\" : [ \"x\" , \"y\" ] } ",
        R"({"id":-9223372036854775808,"name":"","port":65535,"active":true,"colour":"green","parent":null})",
        R"({"id":9223372036854775807,"name":"a","parent":-5,"active":false})",
        R"({"id":1,"name":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"})",
        "{\"id\":1,\"name\":\"" + block + "\xd0\xb1" + block + "\xf0\x9f\x98\x80\\n" + block + "\"}",
        "{\"id\":1,\"name\":\"" + block.substr(1) + "\xd0\xb1\"}",  // a sequence across two blocks
        "{\"id\":1,\"name\":\"" + block.substr(1) + "\xd0\xb1\xe2\x82\xac" + block + "\xd1\x8f\"}",
        R"({"id":1,"name":"a","other":{"deep":[[["\ud800",1e400,-0]]]},"more":null})",
        R"({"id":1,"name":"a","data":{"b":1,"a":[1.5,-2,18446744073709551615,"x",true,null],"b":2}})",
        R"({"id":1,"name":"a","data":-1.25e-3})",
        R"({"\u0069d":1,"n\u0061me":"a"})",  // escaped member names
    };
    for (const auto& text : cases) {
        Account out{};
        // Calls the fast pass directly. Through read_text a text that it gave up on would still
        // succeed by way of the exact reader, and the test would show nothing about the fast pass.
        ASSERT_TRUE(read_text_fast(text, {}, out)) << text;
        auto exact = read_text_exact<Account>(text);
        ASSERT_TRUE(exact) << exact.error().text();
        EXPECT_EQ(out, *exact) << text;
    }
    // The outer member comes before the embedded ones and an unknown one follows, so members
    // cannot be matched by their declared order.
    Secret secret{};
    ASSERT_TRUE(read_text_fast(R"({"secret":"s","id":7,"name":"n","extra":[1]})", {}, secret));
    EXPECT_EQ(secret, *read_text_exact<Secret>(R"({"secret":"s","id":7,"name":"n","extra":[1]})"));
    // A check against a literal, since two readers that agree could still both be wrong.
    EXPECT_EQ(secret.account.id, 7);
}

TEST(FastReader, LeavesRareFormsToTheExactReader) {
    // The array form of a record and an enumeration's object form read as before.
    const std::string cases[] = {
        R"([1,"a",null,[],0,false,"red",null])",
        R"({"id":1,"name":"a","colour":{"green":null}})",
    };
    for (const auto& text : cases) {
        // False here means "not handled" rather than "invalid": read_text accepts the same text on
        // the next line.
        EXPECT_FALSE(fast<Account>(text)) << text;
        auto read = read_text<Account>(text);
        ASSERT_TRUE(read) << text << ": " << read.error().text();
        EXPECT_EQ(read->id, 1);
    }
}

TEST(FastReader, NestingBudgetAsTheExactReaderSpendsIt) {
    // 127 open arrays fit the default budget and 128 do not; the line after the next shows that a
    // larger max_depth lifts the limit.
    const std::string deepest = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(fast<JsonValue>(deepest));
    EXPECT_TRUE(fast<JsonValue>(std::string(128, '[') + std::string(128, ']'), {.max_depth = 256}));
    // Skipped members spend nothing.
    EXPECT_TRUE(
        fast<Account>(R"({"id":1,"name":"a","other":)" + std::string(1000, '[') + std::string(1000, ']') + "}"));
    // The record itself spends one level, a free value in it the rest.
    EXPECT_TRUE(fast<Account>(R"({"id":1,"name":"a","data":)" + std::string(126, '[') + std::string(126, ']') + "}"));
    // The record takes one level and the arrays 127, which makes 128, the same total that is
    // refused for a bare value.
    EXPECT_FALSE(fast<Account>(R"({"id":1,"name":"a","data":)" + std::string(127, '[') + std::string(127, ']') + "}"));
}

TEST(FastReader, ErrorsAfterTheFastPassGaveUpAreTheExactReaders) {
    const std::string texts[] = {
        R"({"id":1,"name":"a","tags":["x",]})",
        "{\"id\":1,\"name\":\"" + block + "\xff\"}",
        R"({"id":1,"name":"a","data":{"k":1e400}})",
    };
    for (const auto& text : texts) {
        // Goes through both passes, while read_text_exact goes through the exact one alone. Equal
        // text and path show that the failed fast attempt leaves no trace in the reported error.
        auto read = read_text<Account>(text);
        auto exact = read_text_exact<Account>(text);
        ASSERT_FALSE(read);
        ASSERT_FALSE(exact);
        EXPECT_EQ(read.error().text(), exact.error().text());
        EXPECT_EQ(read.error().path_text(), exact.error().path_text());
    }
    // Column 32 is the closing bracket: the comma before it is column 31, and the fault is known
    // once no element follows.
    EXPECT_EQ(read_text<Account>(R"({"id":1,"name":"a","tags":["x",]})").error().text(),
              "trailing comma at line 1 column 32");
}

}  // namespace
}  // namespace quorvane::json
