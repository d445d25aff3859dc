// The element records of a snapshot: their array forms, enumerations, integers and defaults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/receipts.hpp"
#include "records/snapshot.hpp"

namespace quorvane {
namespace {

using json::JsonValue;

// Reads straight from JSON text, so an error text ends with its line and column. Gives "ok" on
// success, which lets one string comparison cover both outcomes.
template <class T>
std::string text_result(std::string_view text) {
    auto result = json::read_text<T>(text);
    return result ? std::string("ok") : result.error().text();
}

// Parses into a JsonValue first and reads the record from that. Positions in the text are gone by
// then, so the same mistake gives a message without line and column, and sometimes a different
// one.
template <class T>
std::string value_result(std::string_view text) {
    auto result = json::read_value<T>(JsonValue::parse(text));
    return result ? std::string("ok") : result.error().text();
}

// Writes the first count elements as a JSON array. The elements are raw JSON, so a string has to
// bring its own quotes: {"1", "null"} with a count of 2 gives [1,null]. The count must not exceed
// the number of elements.
std::string array_of(const std::vector<std::string>& elements, std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + elements[i];
    return text + "]";
}

// For every length below the full one: where a short array form fails, or -1 where it reads.
template <class T>
void expect_array_lengths(const std::vector<std::string>& full, const std::vector<int>& failing_position,
                          std::string_view record) {
    // One entry for each length from 0 to the full one. Entry k is the index of the first member,
    // at k or later, that an array of k elements cannot do without. For Environment entry 2 is 3:
    // member 2 has a default, so the missing member 3 is the one reported.
    ASSERT_EQ(failing_position.size(), full.size() + 1);
    for (std::size_t k = 0; k <= full.size(); ++k) {
        std::string text = array_of(full, k);
        std::string expected = "ok";
        if (failing_position[k] >= 0) {
            // The first number is the index that failed, which can be larger than the number of
            // elements given; the second is the full member count, defaults included.
            expected = "invalid length " + std::to_string(failing_position[k]) + ", expected struct " +
                       std::string(record) + " with " + std::to_string(full.size()) + " elements";
        }
        // Drops the position so that one expected text serves both readers. For "ok" find returns
        // npos and substr keeps the whole string.
        auto from_text = text_result<T>(text);
        EXPECT_EQ(from_text.substr(0, from_text.find(" at line")), expected) << text;
        EXPECT_EQ(value_result<T>(text), expected) << text;
    }
    // One element too many.
    std::vector<std::string> longer = full;
    // The added element is a single digit, so it stands just before the closing bracket, at column
    // text.size() - 1. For Tombstone the text is ["entry",5,0], 13 characters long, and the column
    // is 12. The text reader stops at the surplus element, while the reader of a parsed value
    // knows the whole length and reports 3.
    longer.push_back("0");
    std::string text = array_of(longer, longer.size());
    EXPECT_EQ(text_result<T>(text), "trailing characters at line 1 column " + std::to_string(text.size() - 1));
    EXPECT_EQ(value_result<T>(text),
              "invalid length " + std::to_string(longer.size()) + ", expected fewer elements in array");
}

TEST(RecordArrays, ShortArraysFailAtTheFirstMemberWithoutDefault) {
    expect_array_lengths<Tombstone>({R"("entry")", "5"}, {0, 1, -1}, "Tombstone");
    expect_array_lengths<ScopePermission>({R"("project")", "1", R"("read")"}, {0, 1, 2, -1}, "ScopePermission");
    expect_array_lengths<User>({"1", R"("u")", R"("admin")", R"("c")", R"("u")"}, {0, 1, 2, 3, 4, -1}, "User");
    expect_array_lengths<Project>({"1", R"("p")", R"("")", R"("c")", R"("u")"}, {0, 1, 2, 3, 4, -1}, "Project");
    expect_array_lengths<TeamMember>({"1", "2", R"("n")", R"("r")", R"("e")", R"("t")", R"("c")", R"("u")"},
                                     {0, 1, 2, 3, 4, 5, 6, 7, -1}, "TeamMember");
    // Member 2 and members 4 to 7 have defaults. From four to eight elements the array therefore
    // fails at member 8, the creation time, which has none.
    expect_array_lengths<Environment>(
        {"1", "2", "null", R"("n")", R"("u")", R"("d")", R"("h")", R"("x")", R"("c")", R"("u")"},
        {0, 1, 3, 3, 8, 8, 8, 8, 8, 9, -1}, "Environment");
    // Member 2 may be null but has no default, so an array of two elements fails right there. In
    // the object form the same member may be left out and reads as null, so the two forms differ
    // in what they let a sender omit.
    expect_array_lengths<ProjectFolder>({"1", "2", "null", R"("n")", R"("c")", R"("u")"}, {0, 1, 2, 3, 4, 5, -1},
                                        "ProjectFolder");
    expect_array_lengths<Folder>({"1", "2", "null", R"("n")", R"("")", R"("c")", R"("u")"}, {0, 1, 3, 3, 5, 5, 6, -1},
                                 "Folder");
    // Member 3 is optional without a default and fails when an array stops before it, while
    // members 4 to 7 have defaults. Giving a member a default, or taking one away, changes these
    // numbers and with them which short arrays are accepted.
    expect_array_lengths<Resource>({"1", "2", R"("n")", "null", "null", "false", "{}", R"("")", R"("c")", R"("u")"},
                                   {0, 1, 2, 3, 8, 8, 8, 8, 8, 9, -1}, "Resource");
    expect_array_lengths<Template>({"1", R"("s")", R"("n")", R"("custom")", "null", R"("")", R"("c")", R"("u")"},
                                   {0, 1, 2, 3, 4, 5, 6, 7, -1}, "Template");
    // The last member has a default, so an array of five already reads. The list at index 2 has
    // one as well, which moves the failure of a two-element array to 3.
    expect_array_lengths<Certificate>({"1", R"("cn")", "[]", R"("a")", R"("b")", R"("f")"}, {0, 1, 3, 3, 4, -1, -1},
                                      "Certificate");
    // Members 3 to 9 have defaults, so arrays of three to ten elements fail at member 10. The last
    // three members may be missing, so twelve elements are enough, though the message still speaks
    // of 15.
    expect_array_lengths<Entry>({"1", "2", R"("n")", R"("u")", R"("p")", R"("o")", R"("e")", "null", R"("")", "null",
                                 R"("c")", R"("u")", "{}", R"("md")", "9"},
                                {0, 1, 2, 10, 10, 10, 10, 10, 10, 10, 10, 11, -1, -1, -1, -1}, "Entry");
    expect_array_lengths<AutofillPolicy>({R"("site")", "1", "[]", R"("u")"}, {0, 1, 2, 3, -1}, "AutofillPolicy");
    expect_array_lengths<UriRule>({R"("u")", R"("exact")", "[]"}, {0, 1, -1, -1}, "UriRule");
    expect_array_lengths<GeneratedPassword>({"1", R"("p")", "null", R"("c")"}, {0, 1, 2, 3, -1}, "GeneratedPassword");
    expect_array_lengths<Receipt>({R"("op")", "[1]", "3"}, {0, 1, 2, -1}, "Receipt");
    // The nested receipt is itself given in array form, so this row also covers an array record
    // inside an array record.
    expect_array_lengths<LocalReceipt>({R"("d")", R"(["op",[],1])"}, {0, 1, -1}, "LocalReceipt");
}

TEST(RecordArrays, ArrayAndObjectFormsReadEqual) {
    // The object form takes its members in any order and passes over the unknown "email". The
    // array form goes by position alone, so the declared order of the members is part of the
    // format and cannot be changed freely.
    auto from_array = json::read_text<User>(R"([3,"ann","editor","c","u"])");
    auto from_object = json::read_text<User>(
        R"({"updated_at":"u","role":"editor","id":3,"created_at":"c","username":"ann","email":"x"})");
    ASSERT_TRUE(from_array && from_object);
    EXPECT_EQ(*from_array, *from_object);
    // Writing always uses the object form in declared order, whichever form was read.
    EXPECT_EQ(json::write_text(*from_array),
              R"({"id":3,"username":"ann","role":"editor","created_at":"c","updated_at":"u"})");
}

TEST(RecordErrors, VocabularyFromTextAndFromAParsedValue) {
    struct Case {
        std::string text;
        std::string from_text;
        std::string from_value;  // "-" where the form cannot be given as a parsed value
    };
    // Columns count from 1 and mark where the reader noticed the mistake: a missing member at the
    // closing brace, a duplicate at the end of the repeated name. A number past the i64 maximum
    // that still fits 64 unsigned bits is reported as an integer of wrong value. One below the i64
    // minimum, or 2^64, no longer fits an integer and is reported as floating point. 1.0 and 1e2
    // are refused too, whole as they are.
    const Case cases[] = {
        // members missing, repeated, null
        {R"({"entity_type":"entry"})", "missing field `entity_id` at line 1 column 23", "missing field `entity_id`"},
        {R"({"entity_id":5,"entity_id":5,"entity_type":"entry"})", "duplicate field `entity_id` at line 1 column 26",
         "-"},
        {R"({"entity_id":5,"entity_type":null})", "invalid type: null, expected a string at line 1 column 33",
         "invalid type: null, expected a string"},
        {R"("entry")", "invalid type: string \"entry\", expected struct Tombstone at line 1 column 7",
         "invalid type: string \"entry\", expected struct Tombstone"},
        {R"(5)", "invalid type: integer `5`, expected struct Tombstone at line 1 column 1",
         "invalid type: integer `5`, expected struct Tombstone"},
        {R"(null)", "invalid type: null, expected struct Tombstone at line 1 column 4",
         "invalid type: null, expected struct Tombstone"},
        {R"(["entry"])", "invalid length 1, expected struct Tombstone with 2 elements at line 1 column 9",
         "invalid length 1, expected struct Tombstone with 2 elements"},
        {R"(["entry",5,6])", "trailing characters at line 1 column 12",
         "invalid length 3, expected fewer elements in array"},
        {R"(["entry",5,])", "trailing comma at line 1 column 12", "-"},
        // integers
        {R"(["entry",-9223372036854775808])", "ok", "ok"},
        {R"(["entry",9223372036854775808])",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"(["entry",-9223372036854775809])",
         "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 29",
         "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {R"(["entry",18446744073709551616])",
         "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 29", "-"},
        {R"(["entry",1.0])", "invalid type: floating point `1.0`, expected i64 at line 1 column 12",
         "invalid type: floating point `1.0`, expected i64"},
        {R"(["entry",1e2])", "invalid type: floating point `100.0`, expected i64 at line 1 column 12",
         "invalid type: floating point `100.0`, expected i64"},
        {R"(["entry",-0])", "invalid type: floating point `-0.0`, expected i64 at line 1 column 11", "-"},
        {R"(["entry","5"])", "invalid type: string \"5\", expected i64 at line 1 column 12",
         "invalid type: string \"5\", expected i64"},
        {R"(["entry",true])", "invalid type: boolean `true`, expected i64 at line 1 column 13",
         "invalid type: boolean `true`, expected i64"},
        {R"(["entry",[]])", "invalid type: sequence, expected i64 at line 1 column 9",
         "invalid type: sequence, expected i64"},
        {R"(["entry",{}])", "invalid type: map, expected i64 at line 1 column 9", "invalid type: map, expected i64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_result<Tombstone>(c.text), c.from_text) << c.text;
        // A row marked "-" is checked against the text reader alone.
        if (c.from_value != "-") {
            EXPECT_EQ(value_result<Tombstone>(c.text), c.from_value) << c.text;
        }
    }
}

TEST(RecordErrors, Enumerations) {
    // The role is put in as raw JSON and starts at column 31, which the columns below build on:
    // "Admin" with its quotes is seven characters and ends at 37.
    auto user = [](std::string role) {
        return R"({"id":1,"username":"u","role":)" + role + R"(,"created_at":"c","updated_at":"u"})";
    };
    auto role_of = [&](std::string role) -> std::string {
        auto read = json::read_text<User>(user(role));
        // Looks the name up by the enumerator's number, so the names have to stand in the same
        // order as the enumerators.
        return read ? std::string(json::Enum<Role>::names[static_cast<int>(read->role)]) : read.error().text();
    };
    EXPECT_EQ(role_of(R"("viewer")"), "viewer");
    // A variant is written either as a plain string or as an object with the variant as its single
    // key and null as its content. Both forms read to the same value.
    EXPECT_EQ(role_of(R"({"viewer":null})"), "viewer");
    EXPECT_EQ(role_of(R"( { "admin" : null } )"), "admin");
    // Names are matched by exact case. With three variants the message says "expected one of";
    // with two, as for the template kind below, it joins them with "or".
    EXPECT_EQ(role_of(R"("Admin")"),
              "unknown variant `Admin`, expected one of `admin`, `editor`, `viewer` at line 1 column 37");
    EXPECT_EQ(role_of(R"({"admin":1})"), "invalid type: integer `1`, expected unit at line 1 column 40");
    // The first pair is complete, so the reader wants the closing brace next. The error lies at
    // column 43, the last letter of null, just before the comma.
    EXPECT_EQ(role_of(R"({"admin":null,"editor":null})"), "expected value at line 1 column 43");
    EXPECT_EQ(role_of(R"({})"), "expected value at line 1 column 32");
    EXPECT_EQ(role_of(R"({1:null})"), "key must be a string at line 1 column 32");
    // Any start other than a quote or a brace is refused at the first character, so a number, null
    // and an array give the same text at column 31.
    EXPECT_EQ(role_of("2"), "expected value at line 1 column 31");
    EXPECT_EQ(role_of("null"), "expected value at line 1 column 31");
    EXPECT_EQ(role_of("[]"), "expected value at line 1 column 31");

    // The same forms through a parsed value. This reader knows the whole value, so it can say that
    // a map needs a single key or that a string or map was expected, where the text reader just
    // says "expected value".
    auto kind_from_value = [](std::string kind) -> std::string {
        auto value = JsonValue::parse(R"({"id":1,"slug":"s","name":"n","kind":)" + kind +
                                      R"(,"schema_json":null,"instructions_md":"","created_at":"c","updated_at":"u"})");
        auto read = json::read_value<Template>(value);
        return read ? std::string(json::Enum<TemplateKind>::names[static_cast<int>(read->kind)]) : read.error().text();
    };
    EXPECT_EQ(kind_from_value(R"({"builtin":null})"), "builtin");
    EXPECT_EQ(kind_from_value(R"("Custom")"), "unknown variant `Custom`, expected `builtin` or `custom`");
    EXPECT_EQ(kind_from_value(R"({"custom":1})"), "invalid type: integer `1`, expected unit");
    // An empty map and one with two keys give the same message, since what is checked is that
    // there is exactly one key.
    EXPECT_EQ(kind_from_value(R"({})"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(kind_from_value(R"({"builtin":null,"custom":null})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(kind_from_value("1"), "invalid type: integer `1`, expected string or map");
    EXPECT_EQ(kind_from_value("null"), "invalid type: null, expected string or map");
    // The text breaks off without the remaining members, yet the unknown variant is what gets
    // reported: reading stops at the first bad member, before missing ones are looked for.
    EXPECT_EQ(text_result<Template>(R"({"id":1,"slug":"s","name":"n","kind":"x"})"),
              "unknown variant `x`, expected `builtin` or `custom` at line 1 column 40");
}

// Reads a record and writes it back, which makes the defaults visible in the output. A failed read
// returns its error text, so the comparison with the expected JSON then shows the reason.
template <class T>
std::string rewrite(std::string_view text) {
    auto read = json::read_text<T>(text);
    return read ? json::write_text(*read) : read.error().text();
}

TEST(RecordDefaults, MissingMembersTakeTheirDefaultsAndAreAlwaysWritten) {
    struct Case {
        // A plain function pointer lets one table hold rows for different record types, each with
        // its own instance of rewrite.
        std::string (*rewrite)(std::string_view);
        std::string text;
        std::string written;
    };
    // A default is written out like any other value: "" for text, [] for lists, false for a flag
    // and null for optional members. Free JSON content comes back with its keys in name order, so
    // port and host change places. The Entry row gives data, instructions_md and credential_id,
    // which are read but left out on writing, and an unknown "login", which is ignored.
    const Case cases[] = {
        {rewrite<Environment>, R"({"id":1,"project_id":2,"name":"n","created_at":"c","updated_at":"u"})",
         R"({"id":1,"project_id":2,"project_folder_id":null,"name":"n","url":"","dns":"","hosts":"","description":"","created_at":"c","updated_at":"u"})"},
        {rewrite<ProjectFolder>, R"({"id":1,"project_id":2,"name":"n","created_at":"c","updated_at":"u"})",
         R"({"id":1,"project_id":2,"parent_folder_id":null,"name":"n","created_at":"c","updated_at":"u"})"},
        {rewrite<Folder>, R"({"id":1,"environment_id":2,"name":"n","created_at":"c","updated_at":"u"})",
         R"({"id":1,"environment_id":2,"parent_folder_id":null,"name":"n","icon_b64":"","created_at":"c","updated_at":"u"})"},
        {rewrite<Resource>, R"({"id":1,"environment_id":2,"name":"n","created_at":"c","updated_at":"u"})",
         R"({"id":1,"environment_id":2,"name":"n","template_id":null,"folder_id":null,"is_auth_source":false,"data":null,"icon_b64":"","created_at":"c","updated_at":"u"})"},
        {rewrite<Resource>,
         R"({"id":1,"environment_id":2,"name":"n","data":{"port":1,"host":"h"},"created_at":"c","updated_at":"u"})",
         R"({"id":1,"environment_id":2,"name":"n","template_id":null,"folder_id":null,"is_auth_source":false,"data":{"host":"h","port":1},"icon_b64":"","created_at":"c","updated_at":"u"})"},
        {rewrite<Certificate>, R"({"resource_id":1,"cn":"c","not_before":"a","not_after":"b"})",
         R"({"resource_id":1,"cn":"c","san":[],"not_before":"a","not_after":"b","fetched_at":""})"},
        {rewrite<UriRule>, R"({"url":"u","mode":"Exact"})", R"({"url":"u","mode":"Exact","subdomains":[]})"},
        {rewrite<GeneratedPassword>, R"({"id":1,"password":"p","created_at":"c"})",
         R"({"id":1,"password":"p","comment":null,"created_at":"c"})"},
        {rewrite<Entry>,
         R"({"id":1,"resource_id":2,"name":"n","created_at":"c","updated_at":"u","data":{"login":"x"},"instructions_md":"m","credential_id":4,"login":"l"})",
         R"({"id":1,"resource_id":2,"name":"n","username":"","password":"","otp_secret":"","expires_at":"","password_period_days":null,"note":"","auth_source_resource_id":null,"created_at":"c","updated_at":"u"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rewrite(c.text), c.written) << c.text;
}

// A default stands in for an absent member, not for a null one. A null for a text, flag or list
// member fails even though leaving the member out would have been fine.
TEST(RecordDefaults, NullIsNeverTakenForADefault) {
    EXPECT_EQ(text_result<Environment>(
                  R"({"id":1,"project_id":2,"name":"n","hosts":null,"created_at":"c","updated_at":"u"})"),
              "invalid type: null, expected a string at line 1 column 46");
    // The missing dates are not mentioned, because the null is met first and ends the reading.
    EXPECT_EQ(text_result<Resource>(R"({"id":1,"environment_id":2,"name":"n","is_auth_source":null})"),
              "invalid type: null, expected a boolean at line 1 column 59");
    EXPECT_EQ(text_result<Certificate>(R"({"resource_id":1,"cn":"c","san":null})"),
              "invalid type: null, expected a sequence at line 1 column 36");
    EXPECT_EQ(text_result<Entry>(R"({"id":1,"resource_id":2,"name":"n","username":null})"),
              "invalid type: null, expected a string at line 1 column 50");
    EXPECT_EQ(text_result<AutofillPolicy>(R"({"kind":"site","record_id":1,"rules":null,"updated_at":"u"})"),
              "invalid type: null, expected a sequence at line 1 column 41");

    // Optional members read a null as absent; a present free value, even {}, is kept.
    auto entry = json::read_text<Entry>(
        R"({"id":1,"resource_id":2,"name":"n","password_period_days":null,"data":{},"created_at":"c","updated_at":"u"})");
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->password_period_days);
    ASSERT_TRUE(entry->data);
    // An empty object counts as present data and must not turn into an absent value; only the null
    // further down does.
    EXPECT_EQ(*entry->data, JsonValue::object());
    auto no_data =
        json::read_text<Entry>(R"({"id":1,"resource_id":2,"name":"n","data":null,"created_at":"c","updated_at":"u"})");
    ASSERT_TRUE(no_data);
    EXPECT_FALSE(no_data->data);

    // Several members are missing here, and the first in declared order is named. They are looked
    // for once the object is complete, so the column is that of the closing brace.
    EXPECT_EQ(text_result<Entry>(R"({"resource_id":2,"updated_at":"u"})"), "missing field `id` at line 1 column 34");
    EXPECT_EQ(text_result<Entry>(R"({"id":1,"resource_id":2,"updated_at":"u"})"),
              "missing field `name` at line 1 column 41");
    // Repeating a member is an error even for an optional one, and it is reported before the
    // missing dates.
    EXPECT_EQ(text_result<Entry>(R"({"id":1,"resource_id":2,"name":"n","credential_id":1,"credential_id":1})"),
              "duplicate field `credential_id` at line 1 column 68");
    // This member may be null but has to be there: it has no default, and leaving it out is not
    // read as null. The array test above accepts a null in the same place.
    EXPECT_EQ(
        text_result<Template>(
            R"({"id":1,"slug":"s","name":"n","kind":"custom","instructions_md":"","created_at":"c","updated_at":"u"})"),
        "missing field `schema_json` at line 1 column 101");
}

TEST(RecordWriting, ParsedValuesHoldMembersInNameOrder) {
    // The values follow the declared order, in which not_before comes ahead of not_after, so "nb"
    // stands first.
    Certificate certificate{7, "cn", {"a", "b"}, "nb", "na", "f"};
    // A parsed value sorts its members by name, which puts not_after ahead of not_before, while
    // write_text below keeps the declared order. Code that compares or hashes the written bytes
    // has to stay with one of the two.
    EXPECT_EQ(json::write_value(certificate).dump(),
              R"({"cn":"cn","fetched_at":"f","not_after":"na","not_before":"nb","resource_id":7,"san":["a","b"]})");
    EXPECT_EQ(json::write_text(certificate),
              R"({"resource_id":7,"cn":"cn","san":["a","b"],"not_before":"nb","not_after":"na","fetched_at":"f"})");
    NewGeneratedPasswords request{{"one", "two"}, std::nullopt};
    // An empty optional is written as null and not left out.
    EXPECT_EQ(json::write_value(request).dump(), R"({"comment":null,"passwords":["one","two"]})");
    Entry entry;
    entry.data = JsonValue::object({{"login", "x"}});
    entry.instructions_md = "m";
    entry.credential_id = 4;
    auto value = json::write_value(entry);
    // These three were set above, so their absence shows that they are withheld even when they
    // hold something, not merely when they are empty.
    EXPECT_FALSE(value.contains("data") || value.contains("instructions_md") || value.contains("credential_id"));
    // Entry has 15 members, and 15 less the three withheld gives 12. A new written member has to
    // raise this number.
    EXPECT_EQ(value.size(), 12u);
}

TEST(RecordReceipts, ReadFromParsedValues) {
    // An object record holding its receipt in array form: each record chooses its form separately,
    // so the two can be mixed.
    auto local = json::read_value<LocalReceipt>(JsonValue::parse(R"({"digest":"d","receipt":["op",[1,2],3]})"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->receipt, (Receipt{"op", {1, 2}, 3}));
    // The receipt was read as an array and is written as an object, so the original form is not
    // remembered.
    EXPECT_EQ(json::write_value(*local).dump(),
              R"({"digest":"d","receipt":{"operation_id":"op","resource_ids":[1,2],"revision":3}})");
    // Both operation_id and resource_ids are missing, and the one declared first is named.
    EXPECT_EQ(value_result<Receipt>(R"({"revision":1})"), "missing field `operation_id`");
    // The list's elements are held to the same integer rule as single members: 1.5 is refused, not
    // rounded.
    EXPECT_EQ(value_result<Receipt>(R"({"operation_id":"o","resource_ids":[1.5],"revision":1})"),
              "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(value_result<LocalReceipt>(R"("x")"), "invalid type: string \"x\", expected struct LocalReceipt");
}

}  // namespace
}  // namespace quorvane
