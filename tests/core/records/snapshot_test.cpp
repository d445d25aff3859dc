// Reading and writing a node's whole snapshot.

#include "records/snapshot.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvane {
namespace {

using json::JsonValue;

// The eight members a snapshot cannot do without; the other nine lists may be left out.
// with_member cuts off the first character, so the text must start with its brace.
const std::string kRequiredOnly =
    R"({"revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[],"tombstones":[]})";

// Gives "ok" for a snapshot that reads, so a table can hold good and bad documents alike.
std::string decode_error(std::string_view text) {
    auto result = decode_snapshot(text);
    return result ? std::string("ok") : result.error().text();
}

// Falls back to tests/data under the working directory when the variable is unset. Binary mode
// keeps line ends untouched for the byte-for-byte comparison. A file that cannot be opened gives
// an empty string, which the caller has to check for.
std::string read_fixture(const std::string& name) {
    const char* dir = std::getenv("QUORVANE_TEST_DATA");
    std::ifstream file(std::string(dir ? dir : "tests/data") + "/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Puts the member first, given without a comma: `"a":1` becomes `{"a":1,"revision":1,...`.
std::string with_member(const std::string& member) { return "{" + member + "," + kRequiredOnly.substr(1); }

// The nested value under `x` must be skipped whole to reach entity_type behind it. The order of
// writing belongs to the record, not to the text that was read.
TEST(Snapshot, TombstoneDropsUnknownMembersAndWritesItsOwnInOrder) {
    auto tombstone = json::read_text<Tombstone>(R"({"entity_id":5,"x":[{"a":[1]}],"entity_type":"entry"})");
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(json::write_text(*tombstone), R"({"entity_type":"entry","entity_id":5})");
}

// Lists left out read as empty and are written as `[]`. Five of them go before `revision`, and the
// array form in the next test counts its elements in this same order.
TEST(Snapshot, RequiredOnlyReadsAndIsWrittenWithEveryList) {
    auto snapshot = decode_snapshot(kRequiredOnly);
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    EXPECT_EQ(json::write_text(*snapshot),
              R"({"autofill_policies":[],"authenticators":[],"permissions":[],"sites":[],"generated_passwords":[],)"
              R"("revision":1,"users":[],"projects":[],"team_members":[],"environments":[],"project_folders":[],)"
              R"("folders":[],"resources":[],"templates":[],"entries":[],"certificates":[],"tombstones":[]})");
}

// In the array form, the length in the error is the index of the first required element that is
// absent, not the number of elements given. `[[],[],[],[],[],1,[],[]]` has eight: index 8,
// team_members, may be absent, but index 9, environments, may not, hence "invalid length 9".
TEST(Snapshot, DocumentLevelErrors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An absent member is noticed at the closing brace, a repeated one at its second name:
    // `{"revision":1,` takes 14 characters and `"revision"` 10 more, hence column 24. A null list
    // is an error, unlike an absent one. Names match by case, so `Revision` counts as unknown.
    const Case cases[] = {
        {"{}", "missing field `revision` at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[]", "invalid length 5, expected struct Snapshot with 17 elements at line 1 column 2"},
        {"[[],[],[],[],[]]", "invalid length 5, expected struct Snapshot with 17 elements at line 1 column 16"},
        {"[[],[],[],[],[],1]", "invalid length 6, expected struct Snapshot with 17 elements at line 1 column 18"},
        {"[[],[],[],[],[],1,[],[]]", "invalid length 9, expected struct Snapshot with 17 elements at line 1 column 24"},
        {"[[],[],[],[],[],1,[],[],[],[],[],[],[],[],[],[]]",
         "invalid length 16, expected struct Snapshot with 17 elements at line 1 column 48"},
        {"[[],[],[],[],[],1,[],[],[],[],[],[],[],[],[],[],[]]", "ok"},
        {"[[],[],[],[],[],1,[],[],[],[],[],[],[],[],[],[],[],[]]", "trailing characters at line 1 column 52"},
        {R"({"revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[]})",
         "missing field `tombstones` at line 1 column 100"},
        {R"({"projects":[],"environments":[],"resources":[],"templates":[],"entries":[],"tombstones":[]})",
         "missing field `revision` at line 1 column 92"},
        {with_member(R"("team_members":null)"), "invalid type: null, expected a sequence at line 1 column 20"},
        {with_member(R"("certificates":null)"), "invalid type: null, expected a sequence at line 1 column 20"},
        {with_member(R"("revision":1)"), "duplicate field `revision` at line 1 column 24"},
        {R"({"Revision":1,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[],"tombstones":[]})",
         "missing field `revision` at line 1 column 116"},
        {R"({"revision":7.0})", "invalid type: floating point `7.0`, expected i64 at line 1 column 15"},
        {R"({"revision":-0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 14"},
        {R"({"revision":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
        {kRequiredOnly + " \t\r\n", "ok"},
        {kRequiredOnly + " x", "trailing characters at line 1 column 118"},
        {with_member(R"("unknown":[1,{"a":[true,null,"\u00e9"]},-2.5e3])"), "ok"},
        {with_member(R"("unknown":[1,{"a":[tru]}])"), "expected ident at line 1 column 24"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
}

// An authenticator's `secret` is checked as it is read, while its `id` and a site's `url` wait
// until the object closes. So a second `secret` is reported at its name, column 41, but a second
// `url` at the closing brace, column 102.
TEST(Snapshot, ListElementsFailTheWholeSnapshot) {
    struct Case {
        std::string member;
        std::string error;
    };
    // A site must be an object, while an entry may also be an array. Seven entry elements give
    // "invalid length 10" because indexes 7 to 9 may be absent and index 10, created_at, may not.
    const Case cases[] = {
        {R"("sites":[["id",1]])", "invalid type: sequence, expected struct CachedSite at line 1 column 10"},
        {R"("sites":[{"id":1}])", "missing field `password` at line 1 column 18"},
        {R"("sites":[{"id":1,"password":"p"}])", "missing field `url` at line 1 column 33"},
        {R"("sites":[{"password":"p","id":1,"url":"a","url":"b","username":"u","created_at":"c","updated_at":"u"}])",
         "duplicate field `url` at line 1 column 102"},
        {R"("authenticators":[{"secret":"a","secret":"b"}])", "duplicate field `secret` at line 1 column 41"},
        {R"("authenticators":[{"id":"1","url":"u","name":"n","created_at":"c","updated_at":"u","secret":"s"}])",
         "invalid type: string \"1\", expected i64 at line 1 column 97"},
        {R"("permissions":[{"kind":"environment","id":7}])", "missing field `access` at line 1 column 45"},
        {R"("users":[{"id":1,"username":"u","role":"Admin","created_at":"c","updated_at":"u"}])",
         "unknown variant `Admin`, expected one of `admin`, `editor`, `viewer` at line 1 column 47"},
        {R"("entries":[[1,2]])", "invalid length 2, expected struct Entry with 15 elements at line 1 column 17"},
        {R"("entries":[[1,2,"n","","","",""]])",
         "invalid length 10, expected struct Entry with 15 elements at line 1 column 33"},
    };
    for (const auto& c : cases) {
        std::string text = with_member(c.member);
        // The member stands first, so its place does not depend on the rest of the document.
        EXPECT_EQ(decode_error(text), c.error) << text;
    }
}

TEST(Snapshot, CachedSiteDropsMembersItDoesNotHaveButTheyStillSpendTheBudget) {
    // Ends right after `"note":`, so each case below adds the value and the closing brace.
    std::string site = R"({"id":1,"url":"u","username":"n","created_at":"c","updated_at":"u","password":"p","note":)";
    auto read = decode_snapshot(with_member(R"("sites":[)" + site + R"("x"}])"));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(json::write_text(read->sites[0]),
              R"({"id":1,"url":"u","username":"n","created_at":"c","updated_at":"u","password":"p"})");
    // Snapshot, list, site: 3 levels, so a set-aside member may open 124 more.
    std::string fits = site + std::string(124, '[') + std::string(124, ']') + "}";
    // One level more: 3 + 125 = 128, where 127 is the most the reader allows.
    std::string too_deep = site + std::string(125, '[') + std::string(125, ']') + "}";
    EXPECT_EQ(decode_error(with_member(R"("sites":[)" + fits + "]")), "ok");
    EXPECT_EQ(decode_error(with_member(R"("sites":[)" + too_deep + "]")).substr(0, 24), "recursion limit exceeded");
}

// A resource read by itself spends one level on its own object, so `data` may open 126 more. An
// unknown member is skipped here without counting, unlike in a site above. A skip that recursed
// once per level would risk running out of stack at a million.
TEST(Snapshot, FreeValuesCountAgainstTheNestingLimitButSkippedMembersDoNot) {
    auto resource = [](std::size_t depth, const std::string& member) {
        return R"({"id":1,"environment_id":2,"name":"n","created_at":"c","updated_at":"u",")" + member +
               "\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(json::read_text<Resource>(resource(126, "data")));
    auto too_deep = json::read_text<Resource>(resource(127, "data"));
    ASSERT_FALSE(too_deep);
    // 79 characters stand before the first bracket of `data`, so the 127th bracket, the one
    // refused, is in column 79 + 127 = 206.
    EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 206");
    EXPECT_TRUE(json::read_text<Resource>(resource(1'000'000, "unknown")));
    auto known_deep = json::read_text<Resource>(resource(1'000'000, "data"));
    ASSERT_FALSE(known_deep);
    EXPECT_EQ(known_deep.error().message, "recursion limit exceeded");
}

TEST(Snapshot, CanonicalFixtureRoundTripsByteForByte) {
    const std::string canonical = read_fixture("snapshot_canonical.json");
    ASSERT_FALSE(canonical.empty());
    auto from_text = decode_snapshot(canonical);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(json::write_text(*from_text), canonical);

    // The other way in, through a parsed value instead of text, must give an equal record.
    auto from_value = json::read_value<Snapshot>(JsonValue::parse(canonical));
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, *from_text);

    // Every kind of record is there, with its optional members both present and absent.
    EXPECT_EQ(from_text->sites.size(), 1u);
    EXPECT_EQ(from_text->authenticators[0].secret, "JBFHX9CSUMMI2IFV");
    // No comment and an empty comment stay apart; merging them would break the round trip above.
    EXPECT_EQ(from_text->generated_passwords[1].comment, std::nullopt);
    EXPECT_EQ(from_text->generated_passwords[2].comment, "");
    EXPECT_EQ(from_text->environments[0].project_folder_id, 61);
    EXPECT_EQ(from_text->environments[1].project_folder_id, std::nullopt);
    EXPECT_EQ(from_text->users[2].role, Role::viewer);
    EXPECT_EQ(from_text->templates[1].kind, TemplateKind::custom);
    EXPECT_TRUE(from_text->resources[1].data.is_null());

    // A copy shares nothing with the record it came from.
    Snapshot copy = *from_text;
    // One change deep inside `data` and one in a plain string: if either were shared, the
    // original's text below would differ.
    copy.resources[0].data["host"] = "changed";
    copy.entries[0].password = "changed";
    EXPECT_NE(copy, *from_text);
    EXPECT_EQ(json::write_text(*from_text), canonical);

    // Written into a parsed value, members stand in name order, and the page gets the same data.
    JsonValue value = json::write_value(*from_text);
    // The written text starts with autofill_policies, but by name authenticators comes first, as
    // `h` stands before `o`.
    EXPECT_EQ(value.begin().key(), "authenticators");
    EXPECT_EQ(value["authenticators"][0].begin().key(), "created_at");
    EXPECT_EQ(JsonValue::parse(canonical), value);
}

// The null, "" and null at indexes 7 to 9 equal the object form that leaves those members out.
// Indexes 12 to 14 may be left off the end. The last of them, credential_id, is read but not
// written back, so it does not survive a round trip.
TEST(Snapshot, EntriesInTheArrayFormMayLeaveOffTheirReadOnlyTail) {
    std::string twelve = R"([1,2,"n","u","p","o","e",null,"",null,"c","u"])";
    auto from_array = json::read_text<Entry>(twelve);
    auto from_object = json::read_text<Entry>(
        R"({"id":1,"resource_id":2,"name":"n","username":"u","password":"p","otp_secret":"o","expires_at":"e","created_at":"c","updated_at":"u"})");
    ASSERT_TRUE(from_array && from_object);
    EXPECT_EQ(*from_array, *from_object);
    auto fifteen = json::read_text<Entry>(R"([1,2,"n","u","p","o","e",30,"",null,"c","u",{"k":1},"md",7])");
    ASSERT_TRUE(fifteen);
    EXPECT_EQ(fifteen->credential_id, 7);
    EXPECT_EQ(json::write_text(*fifteen).find("credential_id"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
