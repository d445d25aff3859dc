/*
 * Covers the mapping between JSON and C++ records: missing members, records embedded in others,
 * enumerations, error paths and the wiping of half-read data. The local structs are described by
 * Record and Enum specialisations, which read_text, read_value and the writers use. Reading from
 * text adds a line and column to the error; reading from a parsed value gives the same kind of
 * message without a place. The last test also searches for leftovers of a secret after a refused
 * read.
 */
#include "json/record_mapping.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/wipe.hpp"
#include "support/secret_scan.hpp"

namespace quorvane::json {
namespace {

// A small record with one member of each absent rule, and one that embeds it.
struct Sample {
    std::int64_t id = 0;
    std::string text;
    std::optional<std::int64_t> maybe;
    std::vector<std::string> tags;
    bool operator==(const Sample&) const = default;
};

// Sample's members appear beside "secret" in one JSON object, both when read and when written.
struct Wrapped {
    Sample sample;
    std::string secret;
    bool operator==(const Wrapped&) const = default;
};

enum class Kind { entry, site };

struct Tagged {
    Kind kind = Kind::entry;
    bool operator==(const Tagged&) const = default;
};

struct WithTagged {
    Tagged tagged;
    std::string own;
    bool operator==(const WithTagged&) const = default;
};

}  // namespace

template <>
struct Record<Sample> {
    static constexpr std::string_view name = "Sample";
    // This order is used by the array form and by write_text. "maybe" has no fallback, yet an
    // object may omit it because it is optional. An array may not: [1,"x"] stops before the third
    // position and is refused, while [1,"x",null] leaves out just "tags" and is read.
    static constexpr auto members = std::tuple{
        field<&Sample::id>("id"),
        field<&Sample::text>("text", Absent::fallback),
        field<&Sample::maybe>("maybe"),
        field<&Sample::tags>("tags", Absent::fallback),
    };
};

template <>
struct Record<Wrapped> {
    static constexpr std::string_view name = "Wrapped";
    static constexpr auto members = std::tuple{embed<&Wrapped::sample>(), field<&Wrapped::secret>("secret")};
};

template <>
struct Enum<Kind> {
    // Names are in the order of the enumerators: "site" has index 1 and reads as Kind::site.
    // Reordering one list without the other would change what is read.
    static constexpr std::array<std::string_view, 2> names = {"entry", "site"};
};

template <>
struct Record<Tagged> {
    static constexpr std::string_view name = "Tagged";
    static constexpr auto members = std::tuple{field<&Tagged::kind>("kind")};
};

template <>
struct Record<WithTagged> {
    static constexpr std::string_view name = "WithTagged";
    // The embedded part is second here and first in Wrapped, so the two records cover both places.
    static constexpr auto members = std::tuple{field<&WithTagged::own>("own"), embed<&WithTagged::tagged>()};
};

namespace {

template <class T>
std::string text_error(std::string_view text) {
    auto result = read_text<T>(text);
    return result ? std::string("ok") : result.error().text();
}

template <class T>
std::string value_error(std::string_view text) {
    // The text is parsed into a free value before the mapping sees it, so this helper suits just
    // those texts that can become one.
    auto result = read_value<T>(JsonValue::parse(text));
    return result ? std::string("ok") : result.error().text();
}

TEST(RecordMapping, AbsentRulesInBothForms) {
    struct Case {
        std::string text;
        std::string from_text;
        std::string from_value;
    };
    // Errors about one member point to where it was read, as with null ending at column 19,
    // whereas a missing member is known at the closing brace, column 12 of {"text":"x"}. A
    // repeated "id" is caught at its second name, before its value.
    const Case cases[] = {
        {R"({"id":1})", "ok", "ok"},
        {R"({"text":"x"})", "missing field `id` at line 1 column 12", "missing field `id`"},
        {R"({"id":1,"text":null})", "invalid type: null, expected a string at line 1 column 19",
         "invalid type: null, expected a string"},
        {R"({"id":1,"tags":null})", "invalid type: null, expected a sequence at line 1 column 19",
         "invalid type: null, expected a sequence"},
        {R"([1,"x"])", "invalid length 2, expected struct Sample with 4 elements at line 1 column 7",
         "invalid length 2, expected struct Sample with 4 elements"},
        {R"([1,"x",null])", "ok", "ok"},
        {R"([1,"x",null,[],5])", "trailing characters at line 1 column 16",
         "invalid length 5, expected fewer elements in array"},
        {R"([1,"x",null,[],])", "trailing comma at line 1 column 16", "-"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3",
         "invalid type: string \"x\", expected struct Sample"},
        {R"({"id":1,"id":1})", "duplicate field `id` at line 1 column 12", "-"},
        // A member the record does not name is passed over whatever it holds, but not when malformed.
        {R"({"id":1,"other":["\ud800",1e400,{"x":"\udc00"}]})", "ok", "-"},
        {R"({"id":1,"other":[1,]})", "trailing comma at line 1 column 20", "-"},
        {R"({"id":1,"other":{"x":1,}})", "trailing comma at line 1 column 24", "-"},
        {R"({"id":1,"text":"\ud800"})", "unexpected end of hex escape at line 1 column 23", "-"},
        {R"({"id":1e400})", "number out of range at line 1 column 11", "-"},
        // The string found is shown as read, escapes decoded.
        {R"({"id":"a\"b\\c\u00e9\n"})", "invalid type: string \"a\"b\\c\u00e9\n\", expected i64 at line 1 column 23",
         "invalid type: string \"a\"b\\c\u00e9\n\", expected i64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<Sample>(c.text), c.from_text) << c.text;
        // A dash marks rows with no free-value run. Malformed text never becomes a value, and an
        // object value holds one member per name, so a repeated "id" could not be seen.
        if (c.from_value != "-") {
            EXPECT_EQ(value_error<Sample>(c.text), c.from_value) << c.text;
        }
    }
}

TEST(RecordMapping, EmbeddedMembersAreReadOnceTheObjectHasClosed) {
    EXPECT_EQ(text_error<Wrapped>(R"({"id":1,"secret":"s","other":[1]})"), "ok");
    // Members set aside for the embedded record are read as values, so they refuse what a read refuses.
    EXPECT_EQ(text_error<Wrapped>(R"({"id":1e400,"secret":"s"})"), "number out of range at line 1 column 11");
    // "other" belongs to neither record, but it is set aside as a value with the rest and so its
    // lone surrogate is refused. In Sample, which embeds nothing, such a member is passed over.
    EXPECT_EQ(text_error<Wrapped>(R"({"secret":"s","other":"\udc00"})"),
              "lone leading surrogate in hex escape at line 1 column 29");
    EXPECT_EQ(text_error<Wrapped>(R"({"id":1})"), "missing field `secret` at line 1 column 8");
    EXPECT_EQ(text_error<Wrapped>(R"({"secret":"s"})"), "missing field `id` at line 1 column 14");
    // The embedded "id" is looked at after the object has closed, so its duplicate is reported at
    // the closing brace, column 28. The record's own "secret" on the next line is caught at its
    // second name, column 22.
    EXPECT_EQ(text_error<Wrapped>(R"({"secret":"s","id":1,"id":2})"), "duplicate field `id` at line 1 column 28");
    EXPECT_EQ(text_error<Wrapped>(R"({"secret":"s","secret":"t"})"), "duplicate field `secret` at line 1 column 22");
    // The wrong type is also found after the closing brace, at column 23. Compare 1e400 above,
    // which fails at the number itself because it cannot be stored as a value at all.
    EXPECT_EQ(text_error<Wrapped>(R"({"secret":"s","id":1.0})"),
              "invalid type: floating point `1.0`, expected i64 at line 1 column 23");
    // Embedded members are found by name, so a record that embeds another has no array form,
    // unlike Sample.
    EXPECT_EQ(text_error<Wrapped>(R"([1,"s"])"), "invalid type: sequence, expected struct Wrapped at line 1 column 0");
    EXPECT_EQ(value_error<Wrapped>(R"([1,"s"])"), "invalid type: sequence, expected struct Wrapped");

    auto read = read_text<Wrapped>(R"({"tags":["a"],"secret":"s","id":7,"note":"dropped"})");
    ASSERT_TRUE(read);
    // Written in declared order with the embedded members in line; the unknown "note" was not
    // kept. Going through a free value on the next line sorts the members by name instead.
    EXPECT_EQ(write_text(*read), R"({"id":7,"text":"","maybe":null,"tags":["a"],"secret":"s"})");
    EXPECT_EQ(write_value(*read).dump(), R"({"id":7,"maybe":null,"secret":"s","tags":["a"],"text":""})");
}

TEST(RecordMapping, AnEmbeddedEnumerationTakesAnEmptyObjectForItsUnitValue) {
    auto read = read_text<WithTagged>(R"({"kind":{"site":{}},"own":"x"})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->tagged.kind, Kind::site);
    // The same text fails when Tagged is read on its own: the empty object is taken as the unit
    // value just through embedding, where members are read from values set aside.
    EXPECT_EQ(text_error<Tagged>(R"({"kind":{"site":{}}})"), "invalid type: map, expected unit at line 1 column 16");
    // Embedding accepts an empty object and no more; one member inside it is enough for a refusal.
    EXPECT_EQ(text_error<WithTagged>(R"({"own":"x","kind":{"site":{"a":1}}})"),
              "invalid type: map, expected unit at line 1 column 35");
}

TEST(RecordMapping, PathLeadsToTheFaultyValue) {
    auto nested = read_text<std::vector<Sample>>(R"([{"id":1},{"id":2,"tags":["a",5]}])");
    ASSERT_FALSE(nested);
    // Counted from zero: the second element, then its "tags", then the second entry, which is the
    // number 5.
    EXPECT_EQ(nested.error().path_text(), "[1].tags[1]");
    auto record_level = read_text<Sample>(R"({"id":1,"id":2})");
    ASSERT_FALSE(record_level);
    // A repeated member is a fault of the record itself, here the root, so the path is empty.
    EXPECT_EQ(record_level.error().path_text(), "");
}

// A text refused after a secret was read from it (a member missing, or one of the wrong type after it):
// neither the fast pass that gave up nor the exact reader leaves a copy of what it had filled in. The text
// and the free value are wiped by the test once read.
TEST(RecordMapping, ARefusedRecordLeavesNoCopyOfWhatItHadRead) {
    // Reserves exactly the length of the secret, so writing the secret over it keeps the text's
    // size and the expected columns: with two runs of 48 the closing brace is at column 119.
    const std::string stand_in(48, '#');
    struct Case {
        const char* name;
        std::string text;
        bool as_value;  // read from a parsed value rather than the text
        std::string error;
    };
    const Case cases[] = {
        {"a member missing", R"({"text":")" + stand_in + R"(","tags":[")" + stand_in + R"("]})", false,
         "missing field `id` at line 1 column 119"},
        {"a member of the wrong type", R"({"text":")" + stand_in + R"(","id":"x"})", false,
         "invalid type: string \"x\", expected i64 at line 1 column 67"},
        {"a parsed value", R"({"text":")" + stand_in + R"(","tags":[")" + stand_in + R"("]})", true,
         "missing field `id`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::SplitSecret secret(stand_in.size());
        // The table keeps its # runs; the secret goes into this copy alone, which can then be
        // wiped.
        std::string text = c.text;
        // The search resumes at the same position, because the run found there has just been
        // overwritten; the next hit is the second run, inside "tags".
        for (auto at = text.find(stand_in); at != std::string::npos; at = text.find(stand_in, at))
            secret.write_to(text.data() + at);
        if (c.as_value) {
            auto value = read_text<JsonValue>(text);
            // The test's own copies have to go before the search, or they would be counted against
            // the reader. Wiping comes ahead of the assertions, which leave the test on failure.
            wipe(text);
            ASSERT_TRUE(value);
            auto read = read_value<Sample>(*value);
            // The parsed value holds the secret as well, but read_value still needs it, so it is
            // wiped after that call.
            wipe_value_texts(*value);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text(), c.error);
        } else {
            auto read = read_text<Sample>(text);
            wipe(text);
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text(), c.error);
        }
        // By now the result and the parsed value have gone out of scope and the text is wiped, so
        // a copy found here was left behind by the reading.
        auto copies = secret.locate_copies();
        EXPECT_EQ(copies.count(), 0u) << copies;
    }
}

}  // namespace
}  // namespace quorvane::json
