// Records read from a node reply's parsed JSON value: the sharing records and the records the bridge reads,
// object and array forms, the exact reading errors; the unsigned member type; the policy writers.

#include "api/server_records.hpp"
#include "api/sharing_records.hpp"
#include "store/totp.hpp"

#include "json/text_writer.hpp"
#include "records/autofill.hpp"
#include "records/generated_passwords.hpp"
#include "records/sites.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane {
namespace {

using Reader = std::function<std::string(const json::JsonValue&)>;

// The record as written back to a value (every member, absent ones null), or the reader's message.
template <class T>
Reader reader() {
    // Each call of the template yields a reader bound to one record type, all with the same
    // signature, so one helper can run them all.
    return [](const json::JsonValue& value) {
        // Goes through read_reply and not json::read_value, so these rows pin the message as a
        // caller sees it for a bad reply, starting with "invalid server response: ".
        auto record = read_reply<T>(value);
        // Success has no marker of its own: the written JSON and a message starting with "invalid"
        // cannot be confused.
        return record ? json::write_value_text(json::write_value(*record)) : record.error().text();
    };
}

// A row has no separate title; the record name and the reply text together identify it in a
// failure.
struct ReadCase {
    // Used for the trace only. It does not select the reader, so it has to be kept in step with
    // the next member by hand.
    const char* record;
    Reader read;
    // Has to be well-formed JSON, because it is parsed without a check and the expected errors are
    // all about the record, not the syntax.
    const char* reply;
    const char* expected;
};

// Runs the rows for both record tests. It uses only non-fatal checks, so a mismatch in one row
// does not keep the later rows from running.
void expect_reads(const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        // The first operand is made a std::string because two plain character pointers cannot be
        // joined with +.
        SCOPED_TRACE(std::string(c.record) + " " + c.reply);
        EXPECT_EQ(c.read(json::JsonValue::parse(c.reply)), c.expected);
    }
}

// The replies cover both layouts a record can arrive in. An object may leave out optional members
// and carry unknown ones; an array must match the member count exactly, with separate messages for
// too short and too long.
TEST(SharingRecords, ReadFromObjectsAndArraysWithExactErrors) {
    // An empty string is a valid value for a required text, but null is not: `note` as "" reads,
    // while `note` as null is refused as a wrong type.
    auto secret = reader<EntrySecret>();
    // The array form counts optional members too: [4,12,"ann",null] has 4 of 5 elements and fails,
    // although an object without `expires_at` and `granted_by` reads and gives null for both.
    auto grant = reader<EntryGrant>();
    // The record type may itself be a list. One bad element fails the whole list, and the message
    // is the element's own, without its index: [4] as second element gives "invalid length 1".
    auto grants = reader<std::vector<EntryGrant>>();
    // `user_ids` may be empty but not null, and its elements are checked one by one, so -2.5 after
    // a good 1 still refuses the team.
    auto team = reader<AccessTeam>();
    auto recipient = reader<ShareRecipient>();
    // A wrong type is reported before a missing member: {"target_id":"x","id":"y"} lacks several
    // required members, yet the message is about "y", since `id` sorts before `target_id`.
    auto scope = reader<ScopeGrant>();
    // Written texts list members by name, so an expected object starts with `expires_at` or `id`
    // even where the reply had another order.
    expect_reads({
        {"EntrySecret", secret, R"({"note":"","otp_secret":"","password":"p","extra":[1]})",
         R"({"note":"","otp_secret":"","password":"p"})"},
        {"EntrySecret", secret, R"({"password":"p","otp_secret":"s","note":null})",
         "invalid server response: invalid type: null, expected a string"},
        {"EntrySecret", secret, R"({"password":"p"})", "invalid server response: missing field `otp_secret`"},
        {"EntrySecret", secret, R"(["p","s","n","x"])",
         "invalid server response: invalid length 4, expected fewer elements in array"},
        {"EntrySecret", secret, "7", "invalid server response: invalid type: integer `7`, expected struct EntrySecret"},
        // Absent and null optionals read alike; a member the record does not name is skipped.
        {"EntryGrant", grant, R"({"entry_id":4,"user_id":12,"username":"ann","created_at":"x"})",
         R"({"entry_id":4,"expires_at":null,"granted_by":null,"user_id":12,"username":"ann"})"},
        {"EntryGrant", grant, R"({"entry_id":4,"user_id":12,"username":"ann","expires_at":null,"granted_by":null})",
         R"({"entry_id":4,"expires_at":null,"granted_by":null,"user_id":12,"username":"ann"})"},
        {"EntryGrant", grant, R"([4,12,"ann",null])",
         "invalid server response: invalid length 4, expected struct EntryGrant with 5 elements"},
        {"EntryGrant", grant, R"([4,12,"ann",null,null,6])",
         "invalid server response: invalid length 6, expected fewer elements in array"},
        {"EntryGrant", grant, R"({"entry_id":4,"user_id":12.0,"username":"ann"})",
         "invalid server response: invalid type: floating point `12.0`, expected i64"},
        {"EntryGrant", grant, R"({"entry_id":9223372036854775808,"user_id":12,"username":"ann"})",
         "invalid server response: invalid value: integer `9223372036854775808`, expected i64"},
        {"EntryGrant", grant, "null", "invalid server response: invalid type: null, expected struct EntryGrant"},
        {"list of EntryGrant", grants, "[]", "[]"},
        {"list of EntryGrant", grants, R"({"grants":[]})",
         "invalid server response: invalid type: map, expected a sequence"},
        {"list of EntryGrant", grants, R"([[4,12,"a",null,null],[4]])",
         "invalid server response: invalid length 1, expected struct EntryGrant with 5 elements"},
        {"AccessTeam", team, R"({"id":3,"name":"ops","role":"editor","user_ids":[]})",
         R"({"id":3,"name":"ops","role":"editor","user_ids":[]})"},
        {"AccessTeam", team, R"({"id":3,"name":"ops","role":"editor","user_ids":null})",
         "invalid server response: invalid type: null, expected a sequence"},
        {"AccessTeam", team, R"({"id":3,"name":"ops","role":"editor","user_ids":[1,-2.5]})",
         "invalid server response: invalid type: floating point `-2.5`, expected i64"},
        {"AccessTeam", team, R"({"id":3,"name":"ops","user_ids":[]})", "invalid server response: missing field `role`"},
        {"AccessTeam", team, R"([3,"ops","editor"])",
         "invalid server response: invalid length 3, expected struct AccessTeam with 4 elements"},
        {"ShareRecipient", recipient, R"(["user",12,"ann","viewer"])",
         R"({"id":12,"kind":"user","name":"ann","role":"viewer"})"},
        {"ShareRecipient", recipient, "[]",
         "invalid server response: invalid length 0, expected struct ShareRecipient with 4 elements"},
        {"ShareRecipient", recipient, R"("user")",
         "invalid server response: invalid type: string \"user\", expected struct ShareRecipient"},
        {"ScopeGrant", scope,
         R"({"id":1,"target_kind":"project","target_id":2,"recipient_kind":"user","recipient_id":3,)"
         R"("recipient_name":"ann","inherited":true})",
         R"({"expires_at":null,"id":1,"inherited":true,"recipient_id":3,"recipient_kind":"user",)"
         R"("recipient_name":"ann","target_id":2,"target_kind":"project"})"},
        {"ScopeGrant", scope,
         R"({"id":1,"target_kind":"project","target_id":2,"recipient_kind":"user","recipient_id":3,"recipient_name":"a"})",
         "invalid server response: missing field `inherited`"},
        {"ScopeGrant", scope,
         R"({"id":1,"target_kind":"project","target_id":2,"recipient_kind":"user","recipient_id":3,)"
         R"("recipient_name":"a","inherited":"yes"})",
         "invalid server response: invalid type: string \"yes\", expected a boolean"},
        // Of several faulty members the one whose name sorts first is reported.
        {"ScopeGrant", scope, R"({"target_id":"x","id":"y"})",
         "invalid server response: invalid type: string \"y\", expected i64"},
        {"ScopeGrant", scope, R"([1,"project",2,"user",3,"ann",null])",
         "invalid server response: invalid length 7, expected struct ScopeGrant with 8 elements"},
    });
}

// Puts the same reading rules to the autofill, generated-password and site records, with attention
// to nested rules and to members that have a default.
TEST(ServerRecords, BridgeRecordsFollowTheValueReadingRules) {
    // `record_id` is signed, so -1 reads, and the unknown `x` is skipped. A fault inside a rule
    // surfaces as the policy's error without saying which rule: the second one lacks `mode`, and
    // that is all the message tells.
    auto policy = reader<AutofillPolicy>();
    // `subdomains` defaults to an empty list when absent, also in the array form, so ["a","exact"]
    // reads with only two elements. Null is still refused, and the length message for ["a"] speaks
    // of 3 elements because it counts the optional one.
    auto rule = reader<UriRule>();
    // A missing comment and a null one give the same record, but [1,"p","c"] is refused: the
    // trailing comment-like gap is not filled in for arrays here, unlike for UriRule.
    auto generated = reader<GeneratedPassword>();
    auto site = reader<Site>();
    expect_reads({
        {"AutofillPolicy", policy, R"({"kind":"site","record_id":-1,"rules":[],"updated_at":"t","x":0})",
         R"({"kind":"site","record_id":-1,"rules":[],"updated_at":"t"})"},
        {"AutofillPolicy", policy, R"({"kind":"site","record_id":1,"updated_at":"t"})",
         "invalid server response: missing field `rules`"},
        {"AutofillPolicy", policy, R"({"kind":"site","record_id":1,"rules":null,"updated_at":"t"})",
         "invalid server response: invalid type: null, expected a sequence"},
        {"AutofillPolicy", policy, R"({"record_id":1,"rules":[]})", "invalid server response: missing field `kind`"},
        {"AutofillPolicy", policy, R"({"kind":"site","record_id":9223372036854775808,"rules":[],"updated_at":"t"})",
         "invalid server response: invalid value: integer `9223372036854775808`, expected i64"},
        {"AutofillPolicy", policy, R"({"kind":"site","record_id":5.0,"rules":[],"updated_at":"t"})",
         "invalid server response: invalid type: floating point `5.0`, expected i64"},
        {"AutofillPolicy", policy,
         R"({"kind":"site","record_id":1,"rules":[{"url":"a","mode":"exact"},{"url":"b"}],"updated_at":"t"})",
         "invalid server response: missing field `mode`"},
        {"UriRule", rule, R"({"url":"a","mode":"exact"})", R"({"mode":"exact","subdomains":[],"url":"a"})"},
        {"UriRule", rule, R"({"url":"a","mode":"exact","subdomains":null})",
         "invalid server response: invalid type: null, expected a sequence"},
        {"UriRule", rule, R"(["a","exact"])", R"({"mode":"exact","subdomains":[],"url":"a"})"},
        {"UriRule", rule, R"(["a"])",
         "invalid server response: invalid length 1, expected struct UriRule with 3 elements"},
        {"UriRule", rule, R"(["a","exact",[],1])",
         "invalid server response: invalid length 4, expected fewer elements in array"},
        {"UriRule", rule, R"({"URL":"a","mode":"exact"})", "invalid server response: missing field `url`"},
        {"GeneratedPassword", generated, R"({"id":1,"password":"p","comment":null,"created_at":"c"})",
         R"({"comment":null,"created_at":"c","id":1,"password":"p"})"},
        {"GeneratedPassword", generated, R"({"id":1,"password":"p","created_at":"c"})",
         R"({"comment":null,"created_at":"c","id":1,"password":"p"})"},
        {"GeneratedPassword", generated, R"([1,"p","c"])",
         "invalid server response: invalid length 3, expected struct GeneratedPassword with 4 elements"},
        {"Site", site, "true", "invalid server response: invalid type: boolean `true`, expected struct Site"},
    });
}

// Checks the full range from 0 to 18446744073709551615 (2^64 - 1), which a signed 64-bit number
// cannot hold, by way of both reading paths and the writer.
TEST(ServerRecords, UnsignedMembersTakeTheWholeUnsignedRange) {
    struct Case {
        const char* text;
        // The number's digits on success, otherwise the bare message, which has no reply prefix
        // because no reply reader is involved.
        const char* expected;
    };
    // -1 is an integer out of range and so an "invalid value", whereas 1.0 and "1" are an "invalid
    // type" even though both stand for a whole number.
    const Case cases[] = {
        {"0", "0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-1", "invalid value: integer `-1`, expected u64"},
        {"1.0", "invalid type: floating point `1.0`, expected u64"},
        {"\"1\"", "invalid type: string \"1\", expected u64"},
        {"null", "invalid type: null, expected u64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Two steps: the text is parsed into a generic value first and the number is then taken
        // from that value.
        auto from_value = json::read_value<std::uint64_t>(json::JsonValue::parse(c.text));
        // One step: the number is read directly from the text.
        auto from_text = json::read_text<std::uint64_t>(c.text);
        EXPECT_EQ(from_value ? std::to_string(*from_value) : from_value.error().message, c.expected);
        // Held against the same expected string as the value path, so the two paths must agree on
        // what they accept and on the wording of each refusal.
        EXPECT_EQ(from_text ? std::to_string(*from_text) : from_text.error().message, c.expected);
    }
    // A value built in code holds a small number as signed; it still reads.
    EXPECT_EQ(json::read_value<std::uint64_t>(json::JsonValue(std::int64_t{7})), 7u);
    // Only the last written member is set; the others keep their defaults. The u suffix makes the
    // literal unsigned, as it is too large for a signed type of 64 bits.
    AuthenticatorCode row{.valid_until = 18446744073709551615u};
    // Compares just the end of the text, so the check does not depend on the other members, and
    // shows that the largest value is written in full and not as a negative number.
    EXPECT_TRUE(json::write_text(row).ends_with(R"("valid_until":18446744073709551615})"));
}

// The two writers order members differently, and this test pins both: declaration order for text
// written directly, name order for text that passes through a value.
TEST(ServerRecords, PolicyTextWriterKeepsDeclarationOrderWithoutWhiteSpace) {
    // The empty braces are the rule's subdomains, which both writers must still print as [].
    AutofillPolicy policy{"site", 7, {{"https://a.example", "origin", {}}}, "2024-05-01T00:00:00+00:00"};
    // Comparing the exact string makes order and spacing part of the check: `url` stays ahead of
    // `mode`, as declared, and no blanks are allowed.
    EXPECT_EQ(json::write_text(policy),
              R"({"kind":"site","record_id":7,"rules":[{"url":"https://a.example","mode":"origin","subdomains":[]}],)"
              R"("updated_at":"2024-05-01T00:00:00+00:00"})");
    // The same rule through a value starts with `mode` and ends with `url`, so the two outputs
    // cannot be compared as strings.
    EXPECT_EQ(json::write_value_text(json::write_value(policy.rules[0])),
              R"({"mode":"origin","subdomains":[],"url":"https://a.example"})");
}

}  // namespace
}  // namespace quorvane
