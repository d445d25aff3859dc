// The password update over loopback: the chosen candidate found again in a real vault, a personal account
// changed in the vault alone, a site and an entry written through the HTTPS test node (whose log shows what
// was sent), the bridge's texts for the node's refusals, the time limits, and the vault as it was whenever
// a save fails.

#include "bridge/password_updates/save.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "password_update_fixture.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;
using namespace std::chrono_literals;

// The tests compare whole reply bodies as text, so the key order in these constants matters as
// much as the values.
constexpr std::string_view route = "/api/v1/password-update";
constexpr std::string_view saved_synced = R"({"cache_synced":true,"saved":true})";
// "saved" tells that the write was accepted; "cache_synced" false tells that the node took it but
// its new snapshot did not reach the vault. A personal account has no node write, so its success
// is the synced form.
constexpr std::string_view saved_unsynced = R"({"cache_synced":false,"saved":true})";
const std::string entry_path = "/api/entries/11";
const std::string site_path = "/api/sites/21";
// A site write is accepted only with a readable site in the reply: this body has a number as its
// id, while the refusal cases below send "21" as a text and get 502.
constexpr std::string_view node_site =
    R"({"id":21,"url":"https://a.example","username":"ann","created_at":"c","updated_at":"s21b"})";

// Builds requests that fit the seeded vault, so that a test spoils one field and knows which check
// answered. Results are read in three places: the bridge's reply, the node's request log, and the
// vault in memory or on disk.
class PasswordUpdateTest : public PasswordUpdateFixture {
protected:
    // What the extension sends back of a candidate of profile "node" on https://a.example.
    JsonValue update(std::string_view kind, std::int64_t id, std::string_view stamp) const {
        // The profile user and the node address travel with the candidate and are compared with
        // the stored profile. The address must match to the character: node.url() passes, while
        // the same address with "/" at its end gets 409. The stamp must be the cached one, such as
        // "u11" for entry 11, "s21" for site 21 and "p42" for account 42.
        return JsonValue{{"profile_id", "node"},
                         {"kind", kind},
                         {"record_id", id},
                         {"origin", "https://a.example"},
                         {"username", "ann"},
                         {"password", "brand-new"},
                         {"expected_updated_at", stamp},
                         {"profile_username", "ada"},
                         {"server_url", node.url()}};
    }
    RawReply send(const JsonValue& body) { return bridge->post(route, body.dump()); }

    // Returns a copy made while the store is held for reading, so the result stays valid after the
    // guard is gone. An unknown id gives an empty account, which shows up as a failed comparison
    // in the caller.
    PersonalAccount account(std::int64_t id) const {
        return read_store([id](const VaultData& vault) {
            for (const auto& account : vault.personal_accounts) {
                if (account.id == id) return account;
            }
            return PersonalAccount{};
        });
    }
};

TEST_F(PasswordUpdateTest, APersonalAccountChangesInTheVaultAloneAndIsSavedAtOnce) {
    seed();
    // update() fills in profile "node", so an account of the local profile needs four fields
    // replaced: its profile id, the page it sits on, the user name "local" and the empty server
    // address seeded for "home".
    JsonValue local = update("personal", 41, "p41");
    local["profile_id"] = "home";
    local["origin"] = "https://local.example";
    local["profile_username"] = "local";
    local["server_url"] = "";
    for (const JsonValue& body : {update("personal", 42, "p42"), local}) {
        SCOPED_TRACE(body.dump());
        auto reply = send(body);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, saved_synced);
    }
    // Account 42 belongs to the remote profile, yet even its change must not reach the node.
    EXPECT_TRUE(node.requests().empty());
    const PersonalAccount changed = account(42);
    EXPECT_EQ(changed.password, "brand-new");
    // The new stamp is made by the bridge, so only its difference from "p42" can be checked. The
    // fields after it must survive, because the request carries nothing but a new password for
    // them to be lost to.
    EXPECT_NE(changed.updated_at, "p42");
    EXPECT_EQ(changed.otp_secret, "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(changed.expires_at, "2027-02-01");
    EXPECT_EQ(changed.name, "Desk");
    EXPECT_EQ(account(41).password, "brand-new");

    // A second store opened from the file proves that the change was written before the reply was
    // sent, not just held in memory.
    VaultStore reopened = new_vault_store(bridge->data_dir() / "vault.bin");
    ASSERT_TRUE(open_or_create_vault(reopened, harness_passphrase));
    EXPECT_EQ(reopened.data.personal_accounts, read_store([](const VaultData& v) { return v.personal_accounts; }));
    // The account's new stamp is what a second update must send.
    EXPECT_EQ(send(update("personal", 42, "p42")).body, changed_text);
}

TEST_F(PasswordUpdateTest, ARequestThatNoLongerFitsItsCandidateIsRefusedWithoutANodeCall) {
    seed();
    using Change = std::function<void(JsonValue&)>;
    // A case starts from a body that fits the vault and may change one field of it. Cases with no
    // change already hold their fault in the kind, id or stamp given to update().
    struct Case {
        const char* name;
        JsonValue body;
        Change change;
        unsigned status;
        std::string_view text;
    };
    // Key and value are captured by copy, because the returned function runs in the loop below,
    // long after the call of set() has ended.
    auto set = [](const char* key, JsonValue value) { return [=](JsonValue& body) { body[key] = value; }; };
    // The status shows which check spoke. A login that differs only by a blank, such as " ann",
    // gets 409 for a site or an account, while entry 11 with the login "bob" is not found at all
    // and gets 404. Entry 13 is sent with its right stamp "u13" and still gets 403, as "read" does
    // not allow an update. Site 11 and account 41 under "node" get 404, since an id counts only
    // together with its kind and profile.
    const Case cases[] = {
        {"empty stamp", update("entry", 11, ""), {}, 409, changed_text},
        {"stale stamp", update("entry", 11, "u10"), {}, 409, changed_text},
        {"site login with a blank", update("site", 21, "s21"), set("username", " ann"), 409, changed_text},
        {"account login with a blank", update("personal", 42, "p42"), set("username", "ann "), 409, changed_text},
        {"stale account stamp", update("personal", 42, "p41"), {}, 409, changed_text},
        {"another profile user", update("entry", 11, "u11"), set("profile_username", "Ada"), 409, changed_text},
        {"another node address", update("site", 21, "s21"), set("server_url", node.url() + "/"), 409, changed_text},
        {"a readable entry", update("entry", 13, "u13"), {}, 403, forbidden_text},
        {"an entry not granted", update("entry", 14, "u14"), set("username", "bob"), 403, forbidden_text},
        {"another page", update("entry", 11, "u11"), set("origin", "https://b.example"), 404, not_found_text},
        {"another user", update("entry", 11, "u11"), set("username", "bob"), 404, not_found_text},
        {"another kind", update("site", 11, "u11"), {}, 404, not_found_text},
        {"an account of another profile", update("personal", 41, "p41"), {}, 404, not_found_text},
        {"no password", update("entry", 11, "u11"), set("password", ""), 400, check_input_text},
    };
    const std::string bytes = vault_file_bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonValue body = c.body;
        // An empty function means that the body goes out as update() built it; calling it without
        // this test would throw std::bad_function_call.
        if (c.change) c.change(body);
        auto reply = send(body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.text);
    }
    // A local profile's entry is never one to update.
    JsonValue local = update("entry", 31, "u31");
    // Stamp, page, login and profile fields all fit entry 31, so the refusal can only come from
    // its being an entry of a local profile.
    local["profile_id"] = "home";
    local["origin"] = "https://local.example";
    local["profile_username"] = "local";
    local["server_url"] = "";
    EXPECT_EQ(send(local).body, forbidden_text);
    // One check after all the cases is enough: the log was never cleared, so a single call to the
    // node in any of them would show here. The file comparison below covers them all in the same
    // way.
    EXPECT_TRUE(node.requests().empty());
    EXPECT_EQ(vault_file_bytes(), bytes);
}

TEST_F(PasswordUpdateTest, AnEntryIsSentWholeWithTheNodesOneTimeSecretAndNote) {
    seed();
    node.route("PUT", entry_path, NodeReply::json(200, R"({"id":11})"));
    // The snapshot keeps revision 7, the same as the cache, and changes only entry 11. The refresh
    // must therefore be stored even though the revision has not moved.
    Snapshot after = node_snapshot();
    after.entries[0].password = "brand-new";
    after.entries[0].updated_at = "u11b";
    node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(after)));

    auto reply = send(update("entry", 11, "u11"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, saved_synced);
    // The order is fixed: the secret is read first because the update needs parts of it, and the
    // snapshot is fetched last so that it already holds the written entry.
    auto log = node.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method + " " + log[0].target, "GET /api/entries/11/secret");
    EXPECT_EQ(log[1].method + " " + log[1].target, "PUT " + entry_path);
    EXPECT_EQ(log[1].header("authorization"), "Bearer t1");
    // The body is put together from three sources. Name, login, expiry and period come from the
    // cached entry, the password from the request, and the one-time secret and note from the
    // secret just read. The cache says "cached note" and has no one-time secret, so "node note"
    // here shows that the node's values are sent back and not wiped.
    EXPECT_EQ(log[1].body,
              R"({"auth_source_resource_id":null,"expected_updated_at":"u11","expires_at":"2027-01-31","name":"E11",)"
              R"("note":"node note","otp_secret":"JBSWY3DPEHPK3PXP","password":"brand-new",)"
              R"("password_period_days":90,"username":"ann"})");
    EXPECT_EQ(log[2].method + " " + log[2].target, "GET " + snapshot_route);
    // Without If-None-Match the node has no ground for a 304 and sends the whole snapshot, which
    // is needed to replace the cache.
    EXPECT_FALSE(log[2].header("if-none-match"));
    EXPECT_EQ(read_store([](const VaultData& v) { return v.contours.at("node")->snapshot.entries[0].updated_at; }),
              "u11b");
}

TEST_F(PasswordUpdateTest, ASiteIsSentWithItsCachedAddressAndLogin) {
    seed();
    node.route("PUT", site_path, NodeReply::json(200, std::string(node_site)));
    auto reply = send(update("site", 21, "s21"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, saved_synced);
    auto log = node.requests();
    // Two requests, not three: a site has no secret to read before its update.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method + " " + log[0].target, "PUT " + site_path);
    // The stamp goes out as "updated_at" here, where an entry uses "expected_updated_at". The
    // address and login are those of the cached site.
    EXPECT_EQ(log[0].body, R"({"password":"brand-new","updated_at":"s21","url":"https://a.example","username":"ann"})");
    EXPECT_EQ(log[1].target, snapshot_route);
}

TEST_F(PasswordUpdateTest, TheNodesRefusalsAnswerTheBridgesOwnTexts) {
    seed();
    // A 401 makes the bridge try a new login with the stored password. Refusing that login keeps
    // the 401 cases final; otherwise the request could be repeated with a new token.
    node.route("POST", "/api/auth/login", NodeReply::json(401, R"({"error":"wrong password"})"));
    struct Case {
        const char* kind;
        std::string method;
        std::string path;
        NodeReply reply;
        unsigned status;
        std::string_view text;
    };
    const std::string secret_path = "/api/entries/11/secret";
    // 400, 401, 403 and 409 keep a meaning for the user, with 401 answered as 403. All else here
    // becomes 502: other statuses, a page instead of JSON, a dropped connection, or a 200 whose
    // body does not fit. A secret without "otp_secret" and "note" belongs to the last group, since
    // an update built from it would lose them.
    const Case cases[] = {
        {"entry", "PUT", entry_path, NodeReply::json(400, R"({"error":"bad"})"), 400, check_input_text},
        {"entry", "PUT", entry_path, NodeReply::json(401, R"({"error":"expired"})"), 403, forbidden_text},
        {"entry", "PUT", entry_path, NodeReply::json(403, R"({"error":"no"})"), 403, forbidden_text},
        {"entry", "PUT", entry_path, NodeReply::json(409, R"({"error":"stale"})"), 409, changed_text},
        {"entry", "PUT", entry_path, NodeReply::json(404, R"({"error":"gone"})"), 502, node_required_text},
        {"entry", "PUT", entry_path, NodeReply::json(422, R"({"error":"bad"})"), 502, node_required_text},
        {"entry", "PUT", entry_path, NodeReply::json(500, R"({"error":"boom"})"), 502, node_required_text},
        {"entry", "PUT", entry_path, NodeReply::text(200, "<html>"), 502, node_required_text},
        {"entry", "PUT", entry_path, NodeReply::dropping(), 502, node_required_text},
        {"entry", "GET", secret_path, NodeReply::json(403, R"({"error":"no"})"), 403, forbidden_text},
        {"entry", "GET", secret_path, NodeReply::json(200, R"({"password":"x"})"), 502, node_required_text},
        {"site", "PUT", site_path, NodeReply::json(400, R"({"error":"bad"})"), 400, check_input_text},
        {"site", "PUT", site_path, NodeReply::json(401, R"({"error":"expired"})"), 403, forbidden_text},
        {"site", "PUT", site_path, NodeReply::json(409, R"({"error":"stale"})"), 409, changed_text},
        {"site", "PUT", site_path, NodeReply::json(500, R"({"error":"boom"})"), 502, node_required_text},
        {"site", "PUT", site_path, NodeReply::json(200, R"({"id":"21"})"), 502, node_required_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.method + " " + std::to_string(c.reply.status));
        // Puts back an accepting update before the case sets its own route. The order matters:
        // where the case is about this same path, its reply must be the one that stays.
        node.route("PUT", entry_path, NodeReply::json(200, "{}"));
        node.route(c.method, c.path, c.reply);
        // Counted afresh for each case, because earlier cases have already sent updates to this
        // path.
        const std::size_t puts = node.count("PUT", entry_path);
        // Comparing with a std::string compares the text; two char pointers would be compared by
        // address.
        auto reply = send(c.kind == std::string("site") ? update("site", 21, "s21") : update("entry", 11, "u11"));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.text);
        // A secret that could not be read sends no update.
        if (c.method == "GET") {
            EXPECT_EQ(node.count("PUT", entry_path), puts);
        }
        // The cases that spoil the secret would otherwise stop later entry cases before their
        // update.
        node.route("GET", secret_path, NodeReply::json(200, R"({"password":"node-11","otp_secret":"","note":""})"));
    }
    EXPECT_EQ(node.count("GET", snapshot_route), 0u);
}

// The candidate is checked before the secret is read and must be checked again after it, since the
// vault is open to other changes while the bridge waits for the node. The node's handler makes
// such a change at exactly that moment.
TEST_F(PasswordUpdateTest, AChangeWhileTheSecretWasReadSendsNoUpdate) {
    const std::pair<const char*, std::function<void(VaultData&)>> changes[] = {
        {"the entry was refreshed",
         [](VaultData& v) { v.contours.at("node").edit().snapshot.entries[0].updated_at = "u11b"; }},
        {"the entry is gone",
         [](VaultData& v) {
             // The iterator has to belong to the same vector that erase() works on, so both are
             // reached through edit().
             v.contours.at("node").edit().snapshot.entries.erase(v.contours.at("node").edit().snapshot.entries.begin());
         }},
        {"the profile now names another user", [](VaultData& v) { v.profiles.front().username = "eve"; }},
    };
    // Matched to the changes by position: a new stamp and a renamed profile user give the
    // "changed" text, a missing entry the "not found" one.
    const std::string_view answers[] = {changed_text, not_found_text, changed_text};
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(changes[i].first);
        // Seeding in each round undoes the change of the round before, so the request fits the
        // vault again when it is sent.
        seed();
        // The index is captured by copy because the route outlives this round of the loop. The
        // handler takes the store's lock while the bridge waits for its answer, which works only
        // if the bridge does not hold that lock during a node call; if it did, the two would wait
        // for each other.
        node.route("GET", "/api/entries/11/secret", [&, i](const NodeRequest&) {
            auto guard = bridge->store()->lock();
            changes[i].second((**guard).data);
            return NodeReply::json(200, R"({"password":"node-11","otp_secret":"","note":""})");
        });
        auto reply = send(update("entry", 11, "u11"));
        EXPECT_EQ(reply.body, answers[i]);
    }
    EXPECT_EQ(node.count("PUT", entry_path), 0u);
}

TEST_F(PasswordUpdateTest, ASiteUpdatePastItsTimeLimitIsNodeRequired) {
    BridgeEndpoint endpoint;
    endpoint.route_limits.call.timed = 1s;  // stands for the 30 s
    // The new bridge starts on an empty data folder, so the vault must be seeded after this call
    // and not before.
    restart_with(std::move(endpoint));
    seed();
    node.route("PUT", site_path, NodeReply::hanging());
    auto reply = send(update("site", 21, "s21"));
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, node_required_text);
    // An update with no answer has an unknown outcome, so it is reported as a failure and no
    // refresh follows.
    EXPECT_EQ(node.count("GET", snapshot_route), 0u);
}

TEST_F(PasswordUpdateTest, AWriteWhoseSnapshotFailsOrComesLateStillAnswersSaved) {
    BridgeEndpoint endpoint;
    // Only the wait for the snapshot is shortened. Running out of this time must not turn the
    // finished write into an error.
    endpoint.route_limits.session.contour_refresh = 300ms;  // stands for the 5 s
    restart_with(std::move(endpoint));
    seed();
    node.route("PUT", entry_path, NodeReply::json(200, "{}"));
    // Three ways to get no snapshot: no answer in time, an error, and a 304 without a body, which
    // brings nothing to store.
    const NodeReply snapshots[] = {NodeReply::hanging(), NodeReply::json(500, R"({"error":"later"})"),
                                   NodeReply::empty(304)};
    for (const auto& snapshot : snapshots) {
        SCOPED_TRACE(snapshot.status);
        node.route("GET", snapshot_route, snapshot);
        auto reply = send(update("entry", 11, "u11"));
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, saved_unsynced);
    }
    // The same body with stamp "u11" passes three times because no round refreshes the cache.
    // Three updates in all also show that a failed refresh does not send the write again.
    EXPECT_EQ(node.count("PUT", entry_path), 3u);
}

TEST_F(PasswordUpdateTest, AFailedVaultSaveLeavesTheFileAndThePayloadAsTheyWere) {
    seed();
    node.route("PUT", entry_path, NodeReply::json(200, "{}"));
    Snapshot after = node_snapshot();
    // The node's snapshot must differ from the cache; if they were equal, a refresh wrongly kept
    // in memory would go unnoticed in the payload comparison below.
    after.entries[0].updated_at = "u11b";
    node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(after)));
    const std::string bytes = vault_file_bytes();
    const std::string before = payload();
    // Comes after seeding and after both copies are taken, so that they hold the good state and
    // only the requests below meet the failing save.
    break_saves();

    // The vault is the only place where this password would be kept, so a failed save is a failed
    // update.
    auto personal = send(update("personal", 42, "p42"));
    EXPECT_EQ(personal.status, 500u);
    EXPECT_EQ(personal.body, busy_text);
    // The node took the entry; only the refresh could not be kept.
    auto entry = send(update("entry", 11, "u11"));
    EXPECT_EQ(entry.status, 200u);
    EXPECT_EQ(entry.body, saved_unsynced);
    EXPECT_EQ(vault_file_bytes(), bytes);
    // The file alone would not be enough: an edit left in memory after the failure would be
    // written by the next save that succeeds.
    EXPECT_EQ(payload(), before);
}

TEST_F(PasswordUpdateTest, AnAccountTheStoreRefusesAnswersBusyAndStaysAsItWas) {
    // The page still lists these accounts, but the store's own rules refuse to write them back.
    const std::pair<const char*, std::function<void(PersonalAccount&)>> accounts[] = {
        {"a blank name", [](PersonalAccount& a) { a.name = "  "; }},
        {"a broken one-time secret", [](PersonalAccount& a) { a.otp_secret = "not base32!"; }},
        {"an impossible expiry date", [](PersonalAccount& a) { a.expires_at = "2027-13-45"; }},
    };
    for (const auto& [name, spoil] : accounts) {
        SCOPED_TRACE(name);
        seed();
        {
            // Editing through the lock goes past the store's own checks, which is how a bad
            // account gets in at all. The inner block frees the lock before payload() asks for it
            // below.
            auto guard = bridge->store()->lock();
            // Index 1 is account 42, the second one in the fixture's list.
            spoil((**guard).data.personal_accounts.edit()[1]);
        }
        // Taken after the account is spoiled, so the comparison expects the bad field to stay and
        // the password to be the old one.
        const std::string before = payload();
        const std::string bytes = vault_file_bytes();
        auto reply = send(update("personal", 42, "p42"));
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.body, busy_text);
        EXPECT_EQ(payload(), before);
        EXPECT_EQ(vault_file_bytes(), bytes);
    }
}

TEST_F(PasswordUpdateTest, BodiesThatDoNotFitTheRecordAreRefusedAtTheLimit) {
    seed();
    // The column is the full length of the body. The second body has 139 characters; the third has
    // 181 and is reported there although its wrong kind stands near the start. The second also
    // lacks "record_id", yet the text names "expected_updated_at".
    const std::pair<std::string, std::string> refused[] = {
        {R"(["node","entry",11])", "invalid type: sequence, expected struct UpdateRequest at line 1 column 0"},
        {R"({"profile_id":"node","kind":"entry","origin":"https://a.example","username":"ann","password":"x",)"
         R"("profile_username":"ada","server_url":"u"})",
         "missing field `expected_updated_at` at line 1 column 139"},
        {R"({"profile_id":"node","kind":"Site","record_id":21,"origin":"https://a.example","username":"ann",)"
         R"("password":"x","expected_updated_at":"s21","profile_username":"ada","server_url":"u"})",
         "unknown variant `Site`, expected one of `entry`, `personal`, `site` at line 1 column 181"},
    };
    for (const auto& [body, text] : refused) {
        SCOPED_TRACE(body);
        auto reply = bridge->post(route, body);
        EXPECT_EQ(reply.status, 422u);
        EXPECT_EQ(reply.body, "Failed to deserialize the JSON body into the target type: " + text);
    }
    // A kind written as its one-member object is read.
    node.route("PUT", site_path, NodeReply::json(200, std::string(node_site)));
    JsonValue site = update("site", 21, "s21");
    site["kind"] = JsonValue{{"site", nullptr}};
    EXPECT_EQ(send(site).body, saved_synced);

    // Deep nesting must end in an ordinary refusal instead of exhausting the stack. Either status
    // will do, as the point is that the bridge still answers.
    auto brackets = bridge->post(route, std::string(128 * 1024, '['));
    EXPECT_TRUE(brackets.status == 400u || brackets.status == 422u) << brackets.status;
    std::string at_limit = update("personal", 42, "stale").dump();
    // Blanks after the JSON value are allowed, so the body can be filled up to exactly 131072
    // bytes and still be read. The 409 for its stale stamp proves that it was; one byte more gives
    // 413.
    at_limit.resize(128 * 1024, ' ');
    auto read = bridge->post(route, at_limit);
    EXPECT_EQ(read.status, 409u);
    EXPECT_EQ(bridge->post(route, at_limit + " ").status, 413u);
}

}  // namespace
}  // namespace quorvane::test
