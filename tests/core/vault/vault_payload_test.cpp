/*
 * Pins down the text form of the vault: which JSON the reader accepts, the exact error text for
 * what it refuses, and the exact text the writer produces. Most cases go through one helper that
 * reads a payload and writes it back, so defaults and member order show up in the result. Small
 * builders wrap a profile, contour or account in an otherwise minimal payload, and their fixed
 * prefixes count towards the columns in the expected errors. Separate tests cover receipts, a full
 * round trip, the nesting limit and text that is not valid UTF-8.
 */
#include "vault/vault_payload.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// "OK " and the text written back, or the reader's error text.
std::string read_and_write_back(std::string_view text) {
    auto data = read_vault_data(text);
    // Both kinds of failure come back without the "OK " prefix, so an error cannot be mistaken for
    // a payload that was written.
    if (!data) return data.error().text();
    auto written = serialize_vault_data(*data);
    return written ? "OK " + *written : written.error().text();
}

// The writer puts out all five members in this order, even those the input left out. The array
// form of the payload takes its elements in the same order.
constexpr std::string_view empty_written =
    R"({"resource_import_receipts":{},"sharing_cache_migrated":false,"profiles":[],"contours":{},"personal_accounts":[]})";

TEST(VaultPayload, AnEmptyPayloadIsWrittenBackWithEveryMember) {
    EXPECT_EQ(read_and_write_back(R"({"profiles":[],"contours":{}})"), "OK " + std::string(empty_written));
    auto data = read_vault_data(R"({"profiles":[],"contours":{}})");
    ASSERT_TRUE(data);
    // Equality with a fresh object shows that reading absent members gives the same values as
    // default construction.
    EXPECT_EQ(*data, VaultData{});
}

// Holds only eight of the snapshot's members; the rest must be filled with empty lists on reading.
// It is 116 characters long, and that length is part of the contour error columns below, so
// changing the text shifts them.
constexpr std::string_view snapshot_text =
    R"({"revision":4,"users":[],"projects":[],"environments":[],"resources":[],"templates":[],"entries":[],"tombstones":[]})";

// The prefix is 13 characters long, so a profile starts at column 14. That is the column reported
// when the profile is just 7.
std::string with_profile(std::string_view profile) {
    return R"({"profiles":[)" + std::string(profile) + R"(],"contours":{}})";
}
// Here the prefix takes 26 characters, so the contours value starts at column 27.
std::string with_contours(std::string_view contours) {
    return R"({"profiles":[],"contours":)" + std::string(contours) + "}";
}
// The prefix takes 50 characters. The seven-element account array below is 28 long, which puts the
// error at its closing bracket, column 78.
std::string with_account(std::string_view account) {
    return R"({"profiles":[],"contours":{},"personal_accounts":[)" + std::string(account) + "]}";
}
// Extra members follow the snapshot directly and need their own leading comma. With none,
// "fetched_at" is missing and the error falls on the closing brace: 26 for the payload prefix, 5
// for the key, 25 up to the snapshot, 116 for it and 1 for the brace make 173.
std::string contour(std::string_view members) {
    return R"({"revision":4,"snapshot":)" + std::string(snapshot_text) + std::string(members) + "}";
}

// Stops right after "kind", so that the value and the closing brace can be added per case. Members
// missing from the input are written as null here.
const std::string profile_written =
    R"({"id":"a","name":"n","server_url":"","username":"u","fingerprint":null,"token":null,"password":null,"kind":)";
// What the writer makes of the short snapshot above: the same revision, plus an empty list for
// each member that was absent.
const std::string snapshot_written =
    R"({"autofill_policies":[],"authenticators":[],"permissions":[],"sites":[],"generated_passwords":[],"revision":4,"users":[],"projects":[],"team_members":[],"environments":[],"project_folders":[],"folders":[],"resources":[],"templates":[],"entries":[],"certificates":[],"tombstones":[]})";

// The kind is inserted as it is, so the caller passes it with its JSON quotes.
std::string written_with_profile(std::string_view kind) {
    return R"(OK {"resource_import_receipts":{},"sharing_cache_migrated":false,"profiles":[)" + profile_written +
           std::string(kind) + R"(}],"contours":{},"personal_accounts":[]})";
}
std::string written_with_contours(std::string_view contours) {
    return R"(OK {"resource_import_receipts":{},"sharing_cache_migrated":false,"profiles":[],"contours":)" +
           std::string(contours) + R"(,"personal_accounts":[]})";
}

TEST(VaultPayload, ReadsTheObjectAndArrayFormsWithTheirDefaultsAndErrors) {
    // Neither this text nor the account has outer braces, so a case can append further members
    // before closing the object. Both leave out the members that have a default.
    const std::string profile = R"("id":"a","name":"n","server_url":"","username":"u")";
    const std::string account =
        R"("id":1,"profile_id":"p","resource_id":2,"name":"n","username":"u","password":"pw","created_at":"c","updated_at":"d")";
    // For arrays that are too short, the length in the error is the position of the first missing
    // element without a default, not the number given. "[]" reports 2 because receipts and the
    // migrated flag have defaults and profiles comes third; seven account elements report 9
    // because expires_at and password_period_days may be absent but created_at may not. A repeated
    // struct member is an error, while a repeated contour key is accepted and the last value wins.
    // Null does not stand in for a default: it is refused where a list, map, boolean or plain text
    // is expected.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // VaultData
        {"{}", "missing field `profiles` at line 1 column 2"},
        {R"({"profiles": []})", "missing field `contours` at line 1 column 16"},
        {R"({"profiles":[],"contours":{},"personal_accounts":null})",
         "invalid type: null, expected a sequence at line 1 column 53"},
        {R"({"profiles":[],"contours":[]})", "invalid type: sequence, expected a map at line 1 column 26"},
        {R"({"resource_import_receipts":null,"profiles":[],"contours":{}})",
         "invalid type: null, expected a map at line 1 column 32"},
        {R"({"sharing_cache_migrated":null,"profiles":[],"contours":{}})",
         "invalid type: null, expected a boolean at line 1 column 30"},
        {R"({"profiles":[],"profiles":[],"contours":{}})", "duplicate field `profiles` at line 1 column 25"},
        {R"({"profiles":[],"contours":{}} x)", "trailing characters at line 1 column 31"},
        {"{\"profiles\":[],\"contours\":{}} \t\r\n ", "OK " + std::string(empty_written)},
        {"[{},true,[],{}]",
         R"(OK {"resource_import_receipts":{},"sharing_cache_migrated":true,"profiles":[],"contours":{},"personal_accounts":[]})"},
        {"[{},true,[],{},[]]",
         R"(OK {"resource_import_receipts":{},"sharing_cache_migrated":true,"profiles":[],"contours":{},"personal_accounts":[]})"},
        {"[{},true,[]]", "invalid length 3, expected struct VaultData with 5 elements at line 1 column 12"},
        {"[]", "invalid length 2, expected struct VaultData with 5 elements at line 1 column 2"},
        {"[{},true,[],{},[],1]", "trailing characters at line 1 column 19"},
        {"null", "invalid type: null, expected struct VaultData at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
        // Profile
        {with_profile("{" + profile + "}"), written_with_profile(R"("remote")")},
        {with_profile("{" + profile + R"(,"kind":"local"})"), written_with_profile(R"("local")")},
        {with_profile("{" + profile + R"(,"kind":{"local":null}})"), written_with_profile(R"("local")")},
        {with_profile("{" + profile + R"(,"kind":"Local"})"),
         "unknown variant `Local`, expected `remote` or `local` at line 1 column 79"},
        {with_profile("{" + profile + R"(,"kind":null})"), "expected value at line 1 column 73"},
        {with_profile("{" + profile + R"(,"note":{"x":[1]},"fingerprint":null})"), written_with_profile(R"("remote")")},
        {with_profile(R"(["a","n","","u",null])"), written_with_profile(R"("remote")")},
        {with_profile(R"(["a","n","","u"])"),
         "invalid length 4, expected struct Profile with 8 elements at line 1 column 29"},
        {with_profile(R"({"name":"n"})"), "missing field `id` at line 1 column 25"},
        {with_profile("7"), "invalid type: integer `7`, expected struct Profile at line 1 column 14"},
        // Contour
        {with_contours(R"({"p":)" + contour(R"(,"fetched_at":"f")") + "}"),
         written_with_contours(R"({"p":{"revision":4,"snapshot":)" + snapshot_written +
                               R"(,"fingerprint":null,"fetched_at":"f","checked_at":""}})")},
        {with_contours(R"({"p":)" + contour(R"(,"fetched_at":"f","checked_at":null)") + "}"),
         "invalid type: null, expected a string at line 1 column 207"},
        {with_contours(R"({"p":)" + contour("") + "}"), "missing field `fetched_at` at line 1 column 173"},
        {with_contours(R"({"p":[4,)" + std::string(snapshot_text) + R"(,"ab"]})"),
         "invalid length 3, expected struct Contour with 5 elements at line 1 column 156"},
        {with_contours(R"({"b":[1,)" + std::string(snapshot_text) + R"(,null,"f"],"a":[2,)" +
                       std::string(snapshot_text) + R"(,"fp","f","c"],"ab":[3,)" + std::string(snapshot_text) +
                       R"(,null,"f",""],"b":[5,)" + std::string(snapshot_text) + R"(,null,"later"]})"),
         written_with_contours(
             R"({"a":{"revision":2,"snapshot":)" + snapshot_written +
             R"(,"fingerprint":"fp","fetched_at":"f","checked_at":"c"},"ab":{"revision":3,"snapshot":)" +
             snapshot_written +
             R"(,"fingerprint":null,"fetched_at":"f","checked_at":""},"b":{"revision":5,"snapshot":)" +
             snapshot_written + R"(,"fingerprint":null,"fetched_at":"later","checked_at":""}})")},
        // PersonalAccount
        {with_account("{" + account + "}"),
         R"(OK {"resource_import_receipts":{},"sharing_cache_migrated":false,"profiles":[],"contours":{},"personal_accounts":[{"id":1,"profile_id":"p","resource_id":2,"name":"n","username":"u","password":"pw","otp_secret":"","expires_at":"","password_period_days":null,"created_at":"c","updated_at":"d"}]})"},
        {with_account("{" + account + R"(,"otp_secret":null})"),
         "invalid type: null, expected a string at line 1 column 184"},
        {with_account(R"([1,"p",2,"n","u","pw","otp"])"),
         "invalid length 9, expected struct PersonalAccount with 11 elements at line 1 column 78"},
        {with_account(R"({"id":1,"profile_id":"p","resource_id":2,"name":"n","username":"u","password":"pw"})"),
         "missing field `created_at` at line 1 column 133"},
    };
    for (const auto& c : cases) {
        // The input is printed on failure, since the table has no case names.
        EXPECT_EQ(read_and_write_back(c.text), c.expected) << c.text;
    }
}

TEST(VaultPayload, KeepsReceiptValuesUnexaminedAndReadsThemBackOnlyOnRequest) {
    // The key "p:op1" occurs twice and the later value replaces the earlier one. The numbers and
    // nulls are not valid receipts, yet the payload must still be read.
    auto data = read_vault_data(
        R"({"resource_import_receipts":{"p:op3":7,"p:op1":{"receipt":["op1",[4,5],9],"digest":"d1"},"p:op2":null,"p:op1":{"receipt":{"revision":2,"operation_id":"op1","resource_ids":[]},"digest":"d2","extra":1}},"profiles":[],"contours":{}})");
    ASSERT_TRUE(data) << data.error().text();
    // Receipt values are written back as plain JSON, including the unknown "extra" member, with
    // keys in sorted order inside them too.
    EXPECT_EQ(
        *serialize_vault_data(*data),
        R"({"resource_import_receipts":{"p:op1":{"digest":"d2","extra":1,"receipt":{"operation_id":"op1","resource_ids":[],"revision":2}},"p:op2":null,"p:op3":7},"sharing_cache_migrated":false,"profiles":[],"contours":{},"personal_accounts":[]})");

    // Only this call checks the shape of a receipt. The unknown member is ignored here, although
    // the payload keeps it.
    auto stored = local_receipt_from_json_value(data->resource_import_receipts.at("p:op1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, (LocalReceipt{"d2", Receipt{"op1", {}, 2}}));

    using json::JsonValue;
    auto parse = [](std::string_view text) { return JsonValue::parse(text); };
    // These errors name no line or column, because the reader works on a value that is already
    // parsed and no longer on text.
    auto local_error = [](const JsonValue& value) {
        auto read = local_receipt_from_json_value(value);
        return read ? std::string("read") : read.error().text();
    };
    // The inner receipt may be an array as well, in the order operation id, resource ids,
    // revision.
    EXPECT_EQ(local_error(parse(R"({"digest":"d","receipt":["op",[1,2],3]})")), "read");
    EXPECT_EQ(local_error(parse("7")), "invalid type: integer `7`, expected struct LocalReceipt");
    EXPECT_EQ(local_error(parse("null")), "invalid type: null, expected struct LocalReceipt");
    EXPECT_EQ(local_error(parse(R"({"digest":"d"})")), "missing field `receipt`");
    EXPECT_EQ(local_error(parse(R"(["d"])")), "invalid length 1, expected struct LocalReceipt with 2 elements");
    // One element too many is refused and not silently dropped.
    EXPECT_EQ(local_error(parse(R"({"digest":"d","receipt":["op",[1],3,4]})")),
              "invalid length 4, expected fewer elements in array");
    // A fractional revision is an error; it is not rounded or cut off.
    EXPECT_EQ(local_error(parse(R"({"digest":"d","receipt":{"operation_id":"op","resource_ids":[1],"revision":2.5}})")),
              "invalid type: floating point `2.5`, expected i64");
    // The number is one above the largest signed 64-bit value, so it must be refused instead of
    // wrapping to a negative id.
    EXPECT_EQ(local_error(parse(R"({"digest":"d","receipt":["op",[9223372036854775808],1]})")),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(receipt_from_json_value(parse(R"("op")")).error().text(),
              "invalid type: string \"op\", expected struct Receipt");
}

TEST(VaultPayload, WritesWhatItReadsExceptTheEntryMembersNeverWritten) {
    VaultData data;
    data.sharing_cache_migrated = true;
    // The name is not ASCII, so the round trip also covers multi-byte text.
    data.profiles.push_back(
        {"id1", "Узел", "https://node:8443", "ann", "ab12", "tok", std::nullopt, ProfileKind::remote});
    data.profiles.push_back(
        {"id2", "local", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
    Contour& contour = data.contours["id1"].edit();
    contour.revision = 9;
    contour.snapshot.revision = 9;
    contour.snapshot.users.push_back({1, "ann", Role::editor, "c", "u"});
    contour.snapshot.templates.push_back(
        {3, "ssh", "SSH", TemplateKind::custom, json::JsonValue::parse(R"([{"name":"host"}])"), "", "c", "u"});
    Entry entry;
    entry.id = 5;
    entry.name = "root";
    // A quote, a backslash and a line break each need escaping in JSON and must come back
    // unchanged.
    entry.password = "p\"w\\\n";
    // This member and the next two can be read but are not written. They are set here so that the
    // test can show them disappearing.
    entry.data = json::JsonValue::parse(R"({"zone":"a"})");
    entry.instructions_md = "steps";
    entry.credential_id = 11;
    contour.snapshot.entries.push_back(entry);
    contour.fetched_at = "2024-01-01T00:00:00+00:00";
    data.personal_accounts.edit().push_back({1, "id1", 2, "n", "u", "p", "", "", 30, "c", "u"});
    // Lacks the "receipt" member, so it would fail as a receipt, but it has to survive the round
    // trip as stored.
    data.resource_import_receipts["id2:op"] = json::JsonValue::parse(R"({"digest":"d"})");

    auto text = serialize_vault_data(data);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("role":"editor")"), std::string::npos);
    EXPECT_NE(text->find(R"("kind":"custom")"), std::string::npos);
    EXPECT_NE(text->find(R"("kind":"local")"), std::string::npos);
    EXPECT_EQ(text->find("credential_id"), std::string::npos);
    auto back = read_vault_data(*text);
    ASSERT_TRUE(back) << back.error().text();

    // Clears the three unwritten members in the original, so that the final comparison covers
    // everything else in the vault without exceptions.
    Entry& expected = data.contours["id1"].edit().snapshot.entries[0];
    expected.data.reset();
    expected.instructions_md.reset();
    expected.credential_id.reset();
    EXPECT_EQ(*back, data);
}

// Gives one array inside another, so the number of levels equals the number of opening brackets.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(VaultPayload, AllowsTwoHundredFiftySixNestedLevels) {
    auto payload = [](std::size_t receipt_levels) {
        return R"({"resource_import_receipts":{"k":)" + nested_arrays(receipt_levels) +
               R"(},"profiles":[],"contours":{}})";
    };
    // The payload and the receipts map are the first two levels.
    EXPECT_TRUE(read_vault_data(payload(254)));
    // With the two outer levels this makes 257, one more than allowed. The prefix up to the first
    // bracket is 33 characters, and the 255th bracket, which opens the level too many, is
    // therefore at column 288.
    auto too_deep = read_vault_data(payload(255));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 288");
}

TEST(VaultPayload, RefusesToWriteTextThatWouldNotReadBack) {
    VaultData data;
    // The byte C3 starts a two-byte UTF-8 sequence, but the bracket after it cannot continue one.
    data.profiles.push_back(
        {"id", "bad \xc3(", "", "u", std::nullopt, std::nullopt, std::nullopt, ProfileKind::remote});
    auto text = serialize_vault_data(data);
    ASSERT_FALSE(text);
    // The position counts from zero in the text as it would be written: 97 bytes come before the
    // broken one, made up of the payload up to the name's opening quote (93) and "bad " (4). The
    // writer fails as a whole and returns no partial text.
    EXPECT_EQ(text.error().text(), "vault data is corrupt: a stored text is not valid UTF-8 at byte 97 of the payload");
}

}  // namespace
}  // namespace quorvane
