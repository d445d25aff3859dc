// The records of the personal-site, authenticator, generated-password and catalog-copy calls read from
// parsed values and written again: presence rules, array forms, refused members and their exact messages.

#include "api/client_authenticators.hpp"
#include "api/client_catalog_copy.hpp"
#include "api/site_records.hpp"
#include "records/generated_passwords.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quorvane {
namespace {

using Reader = std::function<std::string(const json::JsonValue&)>;

// "read " and the record written again, or the reader's message.
template <class T>
Reader reads() {
    // T is fixed when the template is instantiated and the lambda captures nothing, so readers for
    // unrelated record types share one signature and can sit side by side in one table.
    return [](const json::JsonValue& value) {
        // Reads straight from the value with json::read_value, so a failure carries the bare
        // message. The expected texts here therefore have no "invalid server response: " in front,
        // unlike those for read_reply.
        auto record = json::read_value<T>(value);
        // The record is dereferenced only on success. The "read " prefix keeps a written record
        // from being mistaken for a message, and writing it back shows which members the record
        // kept.
        return record ? "read " + json::write_value_text(json::write_value(*record)) : record.error().message;
    };
}

// One row of the table: a JSON text, the reader to run on it and the one string that must come
// out, whether the row succeeds or fails.
struct RecordCase {
    const char* name;
    Reader read;
    // Must be well-formed JSON even in rows that expect a refusal, because the refusal has to come
    // from the record reader and not from the parser.
    const char* source;
    // A std::string, not a plain pointer, since some rows build it by joining "read " and
    // site_written at run time.
    std::string expected;
};

// Members stand in the order the array form uses: id, url, username, created_at, updated_at.
// Compare site_written, which holds the same data as the writer returns it.
const char* const site = R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t"})";
// Names are sorted because a record written through a JSON value comes out in name order, whatever
// order it was read in.
const std::string site_written = R"({"created_at":"c","id":7,"updated_at":"t","url":"u","username":"n"})";

// Objects go by exact member name, so "URL" leaves `url` missing, while arrays go by position and
// must have the full length. An optional member may be left out of an object but not out of an
// array: EditSite reads without a password, yet ["u","n","p"] is refused for having 3 of 4
// elements. CachedSite takes no array at all, though Site does. When several members are missing
// one is reported, and for CachedSite `password` comes before `url`.
TEST(PersonalRecords, EachRecordReadsByItsTableAndWritesEveryMember) {
    // Numbers are checked by type first, then range: 7.0 is refused as a floating point although
    // it is whole, and 9223372036854775808 is one past the largest i64. The bundle version passes
    // two limits, so -1 fails as u64 and 256 as u8; both are reported ahead of the members those
    // rows lack. Unknown members are skipped by Site and CopyReceipt but refused by CopyTarget and
    // CopyBundle, whose messages list the accepted names.
    const RecordCase cases[] = {
        // Site and CachedSite.
        {"site with a member more", reads<Site>(),
         R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t","password":"p"})",
         "read " + site_written},
        {"site in capitals", reads<Site>(), R"({"id":7,"URL":"u","username":"n","created_at":"c","updated_at":"t"})",
         "missing field `url`"},
        {"site id with a fraction", reads<Site>(), R"([7.0,"u","n","c","t"])",
         "invalid type: floating point `7.0`, expected i64"},
        {"site id beyond i64", reads<Site>(), R"([9223372036854775808,"u","n","c","t"])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"cached site as an array", reads<CachedSite>(), R"([7,"u","n","c","t","p"])",
         "invalid type: sequence, expected struct CachedSite"},
        {"cached site without password and url", reads<CachedSite>(),
         R"({"id":7,"username":"n","created_at":"c","updated_at":"t"})", "missing field `password`"},
        {"cached site without url", reads<CachedSite>(),
         R"({"id":7,"username":"n","created_at":"c","updated_at":"t","password":"p"})", "missing field `url`"},
        {"cached site", reads<CachedSite>(),
         R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t","password":"p","x":1})",
         R"(read {"created_at":"c","id":7,"password":"p","updated_at":"t","url":"u","username":"n"})"},
        // EditSite: an absent password, missing or null, is written null.
        {"edit without password", reads<EditSite>(), R"({"url":"u","username":"n","updated_at":"t"})",
         R"(read {"password":null,"updated_at":"t","url":"u","username":"n"})"},
        {"edit with password null", reads<EditSite>(), R"({"url":"u","username":"n","password":null,"updated_at":"t"})",
         R"(read {"password":null,"updated_at":"t","url":"u","username":"n"})"},
        {"edit of four with null", reads<EditSite>(), R"(["u","n",null,"t"])",
         R"(read {"password":null,"updated_at":"t","url":"u","username":"n"})"},
        {"edit of three", reads<EditSite>(), R"(["u","n","p"])",
         "invalid length 3, expected struct EditSite with 4 elements"},
        {"edit of five", reads<EditSite>(), R"(["u","n","p","t","x"])",
         "invalid length 5, expected fewer elements in array"},
        {"edit of only a password", reads<EditSite>(), R"({"password":"p"})", "missing field `url`"},
        {"edit as a text", reads<EditSite>(), R"("u")", "invalid type: string \"u\", expected struct EditSite"},
        // TransferSite.
        {"transfer", reads<TransferSite>(), R"([4,"db","t"])",
         R"(read {"environment_id":4,"name":"db","updated_at":"t"})"},
        {"transfer of two", reads<TransferSite>(), R"([4,"db"])",
         "invalid length 2, expected struct TransferSite with 3 elements"},
        {"transfer to an environment beyond i64", reads<TransferSite>(),
         R"({"environment_id":9223372036854775808,"name":"db","updated_at":"t"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        // SitePage.
        {"page with negative total", reads<SitePage>(),
         R"({"sites":[],"total":-1,"can_write":true,"can_transfer":true,"scope":"personal"})",
         "invalid value: integer `-1`, expected u64"},
        {"page of another scope", reads<SitePage>(), R"([[],0,false,false,"shared"])",
         R"(read {"can_transfer":false,"can_write":false,"scope":"shared","sites":[],"total":0})"},
        {"page with can_write as a text", reads<SitePage>(),
         R"({"sites":[],"total":0,"can_write":"yes","can_transfer":true,"scope":"personal"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"page of four", reads<SitePage>(), R"([[],0,false,false])",
         "invalid length 4, expected struct SitePage with 5 elements"},
        // Authenticators.
        {"authenticator with its secret", reads<Authenticator>(),
         R"({"id":3,"url":"u","name":"n","created_at":"c","updated_at":"t","secret":"S"})",
         R"(read {"created_at":"c","id":3,"name":"n","updated_at":"t","url":"u"})"},
        {"authenticator of four", reads<Authenticator>(), R"([3,"u","n","c"])",
         "invalid length 4, expected struct Authenticator with 5 elements"},
        {"cached authenticator without secret and url", reads<CachedAuthenticator>(),
         R"({"id":3,"name":"n","created_at":"c","updated_at":"t"})", "missing field `secret`"},
        {"cached authenticator without url", reads<CachedAuthenticator>(),
         R"({"id":3,"name":"n","created_at":"c","updated_at":"t","secret":"S"})", "missing field `url`"},
        {"new authenticator", reads<NewAuthenticator>(), R"(["https://a","A","JBSW"])",
         R"(read {"name":"A","secret":"JBSW","url":"https://a"})"},
        {"new authenticator of two", reads<NewAuthenticator>(), R"(["https://a","A"])",
         "invalid length 2, expected struct NewAuthenticator with 3 elements"},
        {"authenticator page of five", reads<AuthenticatorPage>(), R"([[],0,"personal","totp-sha1-6-30",1])",
         "invalid length 5, expected fewer elements in array"},
        {"authenticator page without total", reads<AuthenticatorPage>(),
         R"({"authenticators":[],"scope":"personal","format":"totp-sha1-6-30"})", "missing field `total`"},
        // Generated passwords.
        {"generated password without comment", reads<GeneratedPassword>(),
         R"({"id":1,"password":"a","created_at":"c"})",
         R"(read {"comment":null,"created_at":"c","id":1,"password":"a"})"},
        {"generated password of three", reads<GeneratedPassword>(), R"([1,"a","c"])",
         "invalid length 3, expected struct GeneratedPassword with 4 elements"},
        {"generated password as null", reads<GeneratedPassword>(), "null",
         "invalid type: null, expected struct GeneratedPassword"},
        // Catalog copy.
        {"copy target with a member more", reads<CopyTarget>(), R"({"kind":"folder","id":6,"name":"x"})",
         "unknown field `name`, expected `kind` or `id`"},
        {"copy target of three", reads<CopyTarget>(), R"(["folder",6,1])",
         "invalid length 3, expected fewer elements in array"},
        {"copy receipt with a member more", reads<CopyReceipt>(),
         R"({"operation_id":"o","kind":"folder","id":6,"revision":1,"at":"now"})",
         R"(read {"id":6,"kind":"folder","operation_id":"o","revision":1})"},
        {"copy receipt of three", reads<CopyReceipt>(), R"(["o","folder",6])",
         "invalid length 3, expected struct CopyReceipt with 4 elements"},
        {"bundle with a member more", reads<CopyBundle>(), R"({"version":1,"users":[]})",
         "unknown field `users`, expected one of `autofill_policies`, `version`, `target`, `project_folders`, "
         "`environments`, `folders`, `resources`, `entries`, `templates`"},
        {"bundle version -1", reads<CopyBundle>(), R"({"version":-1})", "invalid value: integer `-1`, expected u64"},
        {"bundle version 256", reads<CopyBundle>(), R"({"version":256})", "invalid value: integer `256`, expected u8"},
        {"bundle without target", reads<CopyBundle>(),
         R"({"version":0,"project_folders":[],"environments":[],"folders":[],"resources":[],"entries":[],"templates":[]})",
         "missing field `target`"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, which would otherwise show only the two
        // strings and the shared line of the loop.
        SCOPED_TRACE(c.name);
        // Parsing is kept apart from record reading: the text becomes a generic value here, and
        // the row's reader sees only that value.
        auto value = json::read_text<json::JsonValue>(c.source);
        // An assertion, because the next line dereferences the value. It leaves the whole test, so
        // a row with malformed JSON also stops the rows after it.
        ASSERT_TRUE(value);
        EXPECT_EQ(c.read(*value), c.expected);
    }
}

// Covers the writers and the page reader that are called directly, not through the table above.
TEST(PersonalRecords, CachedSitesListWithoutTheirPasswords) {
    // Each element nests a Site and adds the password after it, so the two passwords are "secret"
    // and "other".
    std::vector<CachedSite> cached{{Site{7, "u", "n", "c", "t"}, "secret"}, {Site{8, "v", "m", "c", "t"}, "other"}};
    // The whole text is compared, so a password slipping into the list would fail the test, as
    // would a change in the order of the sites.
    EXPECT_EQ(json::write_value_text(sites_to_value(cached)),
              "[" + site_written + R"(,{"created_at":"c","id":8,"updated_at":"t","url":"v","username":"m"}])");
    // No sites must give an empty array, not null.
    EXPECT_EQ(json::write_value_text(sites_to_value({})), "[]");
    // An empty optional password is written as an explicit null, so the member is present in
    // either case.
    EXPECT_EQ(json::write_value_text(edit_site_to_value({"u", "n", std::nullopt, "t"})),
              R"({"password":null,"updated_at":"t","url":"u","username":"n"})");
    // The page comes in array form (sites, total, can_write, can_transfer, scope) while the site
    // inside it is an object, which shows that the two forms can be mixed between levels.
    auto page = site_page_value_dispatch(json::JsonValue::array(
        {json::JsonValue::array({*json::read_text<json::JsonValue>(site)}), 1, true, true, "personal"}));
    ASSERT_TRUE(page);
    // The parentheses around Site{...} are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split the macro's arguments.
    EXPECT_EQ(page->sites, std::vector<Site>{(Site{7, "u", "n", "c", "t"})});
}

// Unknown members are refused at the top level of a bundle but dropped without an error inside its
// resources and entries. This test follows such members from reading to writing.
TEST(PersonalRecords, ABundleKeepsOnlyWhatItsRecordsName) {
    // The resource carries `owner`, and the entry carries `credential_id`, `instructions_md` and
    // `data`, none of which may survive. `autofill_policies` is left out on purpose, to show that
    // a bundle reads without it.
    auto source = json::read_text<json::JsonValue>(
        R"({"version":0,"target":{"kind":"project","id":1},"project_folders":[],"environments":[],"folders":[],)"
        R"("resources":[{"id":2,"environment_id":3,"name":"db","template_id":null,"created_at":"c","updated_at":"u",)"
        R"("owner":"x"}],"entries":[{"id":8,"resource_id":2,"name":"root","created_at":"c","updated_at":"u",)"
        R"("credential_id":5,"instructions_md":"#","data":{}}],"templates":[]})");
    auto bundle = read_copy_bundle(*source);
    // Stops here on failure, since the bundle is dereferenced below, and prints the reader's
    // message to tell which member was refused.
    ASSERT_TRUE(bundle) << bundle.error().message;
    json::JsonValue written = copy_bundle_to_value(*bundle);
    // A missing policy list stays missing. It is not written as null or as an empty array, unlike
    // an absent EditSite password, which becomes null.
    EXPECT_FALSE(written.contains("autofill_policies"));
    EXPECT_FALSE(written["resources"][0].contains("owner"));
    // Each name is checked by itself and printed on failure, so one leftover member does not hide
    // another.
    for (const char* read_only : {"credential_id", "instructions_md", "data"}) {
        EXPECT_FALSE(written["entries"][0].contains(read_only)) << read_only;
    }
    // The writer's output has to be acceptable to the reader, whose top level is strict about
    // names.
    auto again = read_copy_bundle(written);
    ASSERT_TRUE(again);
    // Compared with the first written value and not with the source, which still holds the dropped
    // members. Reading and writing once more must change nothing.
    EXPECT_EQ(copy_bundle_to_value(*again), written);
}

}  // namespace
}  // namespace quorvane
