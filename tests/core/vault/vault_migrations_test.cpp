/*
 * Runs the vault migrations on small hand-built vaults: normalising the entries of a snapshot,
 * pruning contours, and removing the hosts field from built-in templates. Entry cases go in as
 * JSON text, pass through the reader and the migration, and come back as one compact string per
 * entry, so a whole list is compared at once. Contour cases compare the keys that are left. The
 * two migrations that take a whole vault also return whether they changed it, and a second run on
 * the same vault must return false.
 */
#include "vault/vault_migrations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace {

using json::JsonValue;

// A failed read is reported without stopping the test. The caller then gets an empty list, so its
// comparison fails as well instead of touching a missing value.
std::vector<Entry> entries_from(std::string_view text) {
    auto entries = json::read_text<std::vector<Entry>>(text);
    EXPECT_TRUE(entries) << entries.error().text();
    return entries.value_or(std::vector<Entry>{});
}

// name|username|password|otp_secret|note, and "+md" / "+cred" while those members are still held.
std::string describe(const Entry& e) {
    // The four separators are written even around empty members, so an entry with nothing but a
    // name reads "A||||". The resource is not part of the text.
    return e.name + "|" + e.username + "|" + e.password + "|" + e.otp_secret + "|" + e.note +
           (e.instructions_md ? "+md" : "") + (e.credential_id ? "+cred" : "");
}

// The extra members are appended straight after "updated_at", so a non-empty value must bring its
// own leading comma. The id is 1 for each entry; the cases differ in resource and name.
std::string entry(std::int64_t resource, std::string_view name, std::string_view members = "") {
    return R"({"id":1,"resource_id":)" + std::to_string(resource) + R"(,"name":")" + std::string(name) +
           R"(","created_at":"c","updated_at":"u")" + std::string(members) + "}";
}

TEST(EntryFixUp, FoldsAccountDataIntoMembersAndNoteAndMakesNamesUnique) {
    // One entry with data switches on the fix-up for the whole list, which is why many cases carry
    // an empty data object on just one entry. Names are settled front to back within a resource.
    // For A, A, "A (2)" the second becomes "A (2)" first, so the third finds its own name taken
    // and ends as "A (2) (2)". For A, "A (2)", A the last one skips the taken number and gets "A
    // (3)".
    const struct {
        std::string_view name;
        std::vector<std::string> entries;
        std::vector<std::string> expected;
    } cases[] = {
        {"no entry has data: nothing changes",
         {entry(1, "A", R"(,"instructions_md":"x","credential_id":3)"), entry(1, "A")},
         {"A||||+md+cred", "A||||"}},
        {"one entry has data: all entries are normalised",
         {entry(1, "A", R"(,"instructions_md":"x","credential_id":3)"), entry(1, "A", R"(,"data":{})")},
         {"A||||", "A (2)||||"}},
        {"username before login", {entry(1, "e", R"(,"data":{"login":"l","username":"u"})")}, {"e|u|||"}},
        {"username that is no text gives the empty text and login is not consulted",
         {entry(1, "e", R"(,"data":{"username":5,"login":"l"})")},
         {"e||||"}},
        {"a blank is not empty", {entry(1, "e", R"(,"username":" ","data":{"username":"u"})")}, {"e| |||"}},
        {"secret fills the password, not the one-time secret",
         {entry(1, "e", R"(,"data":{"secret":"s"})")},
         {"e||s||"}},
        {"filled members are never overwritten",
         {entry(1, "e",
                R"(,"username":"a","password":"b","otp_secret":"c","data":{"username":"x","password":"y","otp":"z"})")},
         {"e|a|b|c|"}},
        {"note from trimmed instructions and text members in name order",
         {entry(
             1, "e",
             R"(,"instructions_md":" \u00a0Steps here \n","data":{"zone":"z","url":" http://x ","port":22,"otp":"O"})")},
         {"e|||O|Steps here\nurl:  http://x \nzone: z"}},
        {"lines follow an existing note",
         {entry(1, "e", R"(,"note":"old","instructions_md":"Steps","data":{"zone":"z"})")},
         {"e||||old\nSteps\nzone: z"}},
        {"only the five member names: note unchanged",
         {entry(1, "e", R"(,"note":"n","data":{"username":"u","login":"l","password":"p","secret":"s","otp":"o"})")},
         {"e|u|p|o|n"}},
        {"data that is no object fills nothing but the instructions still reach the note",
         {entry(1, "e", R"(,"instructions_md":"md","data":["username","u"])"),
          entry(1, "f", R"(,"instructions_md":"md2","data":"text")")},
         {"e||||md", "f||||md2"}},
        {"blank instructions give no line", {entry(1, "e", R"(,"instructions_md":" \n\t","data":{})")}, {"e||||"}},
        {"instructions of an entry without data are dropped",
         {entry(1, "e", R"(,"instructions_md":"md")"), entry(2, "f", R"(,"data":null)"),
          entry(2, "g", R"(,"data":{})")},
         {"e||||", "f||||", "g||||"}},
        {"A A A", {entry(1, "A", R"(,"data":{})"), entry(1, "A"), entry(1, "A")}, {"A||||", "A (2)||||", "A (3)||||"}},
        {"A A(2) A",
         {entry(1, "A", R"(,"data":{})"), entry(1, "A (2)"), entry(1, "A")},
         {"A||||", "A (2)||||", "A (3)||||"}},
        {"A A A(2)",
         {entry(1, "A", R"(,"data":{})"), entry(1, "A"), entry(1, "A (2)")},
         {"A||||", "A (2)||||", "A (2) (2)||||"}},
        {"other resources never collide", {entry(1, "A", R"(,"data":{})"), entry(2, "A")}, {"A||||", "A||||"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "[";
        // A size above 1 means something already follows the opening bracket, so the comma goes
        // between entries and not before the first.
        for (const auto& e : c.entries) text += (text.size() > 1 ? "," : "") + e;
        Snapshot snapshot;
        snapshot.entries = entries_from(text + "]");
        normalize_snapshot_entries(snapshot);
        std::vector<std::string> described;
        for (const auto& e : snapshot.entries) described.push_back(describe(e));
        EXPECT_EQ(described, c.expected);
        // The compact text does not show data, so its removal is checked separately.
        for (const auto& e : snapshot.entries) EXPECT_FALSE(e.data.has_value());
    }
}

// The default user name "Alice" is what the users of a remote contour are matched against.
Profile profile(std::string id, ProfileKind kind, std::string username = "Alice") {
    return Profile{std::move(id), "n", "", std::move(username), std::nullopt, std::nullopt, std::nullopt, kind};
}

Contour contour_with_users(std::vector<User> users) {
    Contour contour;
    contour.snapshot.users = std::move(users);
    return contour;
}

// Keys come out in the map's own order, which is sorted, so expected lists are written
// alphabetically and not in the order of insertion.
std::vector<std::string> contour_keys(const VaultData& data) {
    std::vector<std::string> keys;
    for (const auto& [key, contour] : data.contours) keys.push_back(key);
    return keys;
}

TEST(SharingCacheMigration, RemovesContoursOfNoProfileAndOfRemoteProfilesWithoutTheirAdmin) {
    // Has the admin role but differs from "Alice" in case. Together with the editor below, who has
    // the right name but the wrong role, it shows that one user must satisfy both conditions.
    const User alice_admin_lower{1, "alice", Role::admin, "", ""};
    const User alice_editor{2, "Alice", Role::editor, "", ""};
    const User alice_admin{3, "Alice", Role::admin, "", ""};

    VaultData data;
    // The id "remote-ok" is listed twice, once as remote and once as local; its contour must
    // survive that.
    data.profiles = {profile("remote-ok", ProfileKind::remote), profile("remote-case", ProfileKind::remote),
                     profile("remote-empty", ProfileKind::remote), profile("local", ProfileKind::local),
                     profile("remote-ok", ProfileKind::local)};
    // The editor comes first, so the search may not stop at the first user with a matching name.
    data.contours["remote-ok"] = contour_with_users({alice_editor, alice_admin});
    data.contours["remote-case"] = contour_with_users({alice_admin_lower, alice_editor});
    data.contours["remote-empty"] = contour_with_users({});
    // A local profile keeps its contour even without users, whereas "remote-empty" loses its own
    // for the same lack.
    data.contours["local"] = contour_with_users({});
    // A matching admin does not help here, because no profile has this id.
    data.contours["orphan"] = contour_with_users({alice_admin});

    EXPECT_TRUE(migrate_sharing_cache(data));
    EXPECT_TRUE(data.sharing_cache_migrated);
    EXPECT_EQ(contour_keys(data), (std::vector<std::string>{"local", "remote-ok"}));

    // Once migrated, nothing more happens.
    data.contours["orphan"] = contour_with_users({});
    // The flag set by the first run ends the second one early, so the new orphan stays and makes
    // three contours.
    EXPECT_FALSE(migrate_sharing_cache(data));
    EXPECT_EQ(contour_keys(data).size(), 3u);
}

TEST(SharingCacheMigration, ReportsAChangeEvenWhenEveryContourStaysAndClearsAVaultWithoutProfiles) {
    VaultData kept;
    kept.profiles = {profile("l", ProfileKind::local)};
    kept.contours["l"] = Contour{};
    // The result is true although no contour is removed, since the vault still goes from not
    // migrated to migrated.
    EXPECT_TRUE(migrate_sharing_cache(kept));
    EXPECT_EQ(contour_keys(kept), std::vector<std::string>{"l"});

    VaultData no_profiles;
    no_profiles.contours["a"] = Contour{};
    no_profiles.contours["b"] = Contour{};
    // Without profiles each contour is an orphan, so the map ends up empty.
    EXPECT_TRUE(migrate_sharing_cache(no_profiles));
    EXPECT_TRUE(no_profiles.contours.empty());
}

Template schema_template(std::string slug, TemplateKind kind, std::string_view schema) {
    return Template{1, std::move(slug), "t", kind, JsonValue::parse(schema), "", "", ""};
}

TEST(HostsStrip, RemovesHostsOnlyFromBuiltInSshAndRdpTemplatesOfLocalStores) {
    const std::string_view schema = R"([{"name":"host"},{"name":"hosts","type":"list"},{"name":"port"}])";
    VaultData data;
    data.profiles = {profile("local", ProfileKind::local), profile("remote", ProfileKind::remote)};
    // This reference is read again after the migration, so it has to stay valid while the other
    // contours are added below.
    auto& local = data.contours["local"].edit().snapshot.templates;
    // Only the first two match on kind and on the exact slug. The others differ in one respect
    // each: custom kind, upper-case slug, fields that merely resemble hosts, and a schema that is
    // an object and not an array.
    local = {schema_template("ssh", TemplateKind::builtin, schema),
             schema_template("rdp", TemplateKind::builtin, schema),
             schema_template("ssh", TemplateKind::custom, schema),
             schema_template("SSH", TemplateKind::builtin, schema),
             schema_template("ssh", TemplateKind::builtin, R"([{"name":"Hosts"},"hosts",{"label":"hosts"}])"),
             schema_template("ssh", TemplateKind::builtin, R"({"name":"hosts"})")};
    data.contours["remote"].edit().snapshot.templates = {schema_template("ssh", TemplateKind::builtin, schema)};
    data.contours["orphan"].edit().snapshot.templates = {schema_template("ssh", TemplateKind::builtin, schema)};

    EXPECT_TRUE(strip_hosts_from_builtin_templates(data));
    const std::string stripped = R"([{"name":"host"},{"name":"port"}])";
    EXPECT_EQ(local[0].schema_json.dump(), stripped);
    EXPECT_EQ(local[1].schema_json.dump(), stripped);
    for (std::size_t i = 2; i < 4; ++i) EXPECT_EQ(local[i].schema_json, JsonValue::parse(schema)) << i;
    EXPECT_EQ(local[4].schema_json.size(), 3u);
    EXPECT_EQ(local[5].schema_json.dump(), R"({"name":"hosts"})");
    EXPECT_EQ(data.contours["remote"].edit().snapshot.templates[0].schema_json, JsonValue::parse(schema));
    // A contour without a profile is not treated as local, so its template keeps the field.
    EXPECT_EQ(data.contours["orphan"].edit().snapshot.templates[0].schema_json, JsonValue::parse(schema));

    // The first run left nothing to remove, so no change is reported.
    EXPECT_FALSE(strip_hosts_from_builtin_templates(data));
}

TEST(HostsStrip, DropsExactlyTheObjectsNamedHosts) {
    // Seven elements go in and five remain. An object is dropped only when its "name" is exactly
    // the text "hosts", wherever that member stands in the object; other case, a bare string,
    // another member or an array as name do not count.
    JsonValue array = JsonValue::parse(
        R"([{"name":"host"},{"name":"hosts"},{"name":"Hosts"},"hosts",{"label":"hosts"},{"name":["hosts"]},{"type":"t","name":"hosts"}])");
    drop_hosts_schema_fields(array);
    EXPECT_EQ(array.dump(), R"([{"name":"host"},{"name":"Hosts"},"hosts",{"label":"hosts"},{"name":["hosts"]}])");
    // An empty array must stay an array and not turn into null.
    JsonValue empty = JsonValue::array();
    drop_hosts_schema_fields(empty);
    EXPECT_EQ(empty.dump(), "[]");
}

}  // namespace
}  // namespace quorvane
