// The password-update check over loopback: the request's checks before the store, the refresh of each
// matched remote profile from the HTTPS test node (once per profile, none for a local one), the candidate
// rules on the refreshed cache of a real vault, and the current passwords that leave a record out.

#include "bridge/password_updates/check.hpp"

#include <gtest/gtest.h>

#include "password_update_fixture.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

constexpr std::string_view route = "/api/v1/password-update-check";

// Leaves page_url out of the object altogether when none is given, rather than sending null, so
// most requests here test the absent member; the positional form near the end covers null.
std::string check_body(std::string_view origin, std::string_view username, std::string_view password,
                       std::optional<std::string> page_url = std::nullopt) {
    JsonValue body{{"origin", origin}, {"username", username}, {"password", password}};
    if (page_url) body["page_url"] = *page_url;
    return body.dump();
}

// "profile kind id scope stamp" of each candidate, in the reply's order.
std::vector<std::string> summary(const RawReply& reply) {
    std::vector<std::string> out;
    // Parsing with exceptions off yields a discarded value for text that is not JSON, and
    // is_object() is then false. The body comes back as a one-element list, so a failed comparison
    // prints what the bridge really sent. A member of the wrong type, such as a null title of
    // scope, still throws in get and fails the test.
    auto value = JsonValue::parse(reply.body, nullptr, false);
    if (!value.is_object() || !value.contains("matches")) return {"not a candidate list: " + reply.body};
    for (const auto& match : value["matches"]) {
        out.push_back(match["profile_id"].get<std::string>() + " " + match["kind"].get<std::string>() + " " +
                      std::to_string(match["record_id"].get<std::int64_t>()) + " " + match["scope"].get<std::string>() +
                      " " + match["expected_updated_at"].get<std::string>());
    }
    return out;
}

class PasswordUpdateCheckTest : public PasswordUpdateFixture {
protected:
    // The user name comes first and the origin last, the reverse of check_body; all three are
    // string views, so a swapped call would still compile. The default password matches no seeded
    // record's current one, so a check with it leaves nothing out on that ground.
    RawReply check(std::string_view username = "ann", std::string_view password = "brand-new",
                   std::string_view origin = "https://a.example") {
        return bridge->post(route, check_body(origin, username, password));
    }
};

// No seed() call comes first, so the vault is still locked. A request that passes the input checks
// therefore ends in 423, while 400 shows it was refused before the store was asked.
TEST_F(PasswordUpdateCheckTest, AddressUserNameAndPasswordAreCheckedBeforeTheStore) {
    struct Case {
        const char* name;
        std::string origin;
        std::string username;
        std::string password;
        std::optional<std::string> page_url;
        unsigned status;  // 423: passed the checks and met the locked vault
    };
    // The pair of bytes shows that the user name limit counts bytes, not letters: 100 letters make
    // 200 bytes and pass, 101 make 202 and fail. The 200-byte name between a blank and a tab
    // passes too, so the length is taken after trimming.
    const std::string ya = "\xd1\x8f";  // one Cyrillic letter, two bytes
    std::string hundred_ya;
    for (int i = 0; i < 100; ++i) hundred_ya += ya;
    // Limits are tested from both sides: a password of 16,384 bytes passes and one of 16,385
    // fails. An empty password is refused, but an empty user name is allowed, as it stands for no
    // filter on the name.
    const Case cases[] = {
        {"trailing slash", "https://a.example/", "ann", "pw", std::nullopt, 400},
        {"a path", "https://a.example/login", "ann", "pw", std::nullopt, 400},
        {"upper-case host", "https://A.example", "ann", "pw", std::nullopt, 400},
        {"surrounding blank", " https://a.example", "ann", "pw", std::nullopt, 400},
        {"default port written", "https://a.example:443", "ann", "pw", std::nullopt, 400},
        {"not http", "ftp://a.example", "ann", "pw", std::nullopt, 400},
        {"page elsewhere", "https://a.example", "ann", "pw", "https://b.example/login", 400},
        {"page not an address", "https://a.example", "ann", "pw", "login", 400},
        {"password too long", "https://a.example", "ann", std::string(16385, 'p'), std::nullopt, 400},
        {"empty password", "https://a.example", "ann", "", std::nullopt, 400},
        {"user name of 201 bytes", "https://a.example", std::string(201, 'u'), "pw", std::nullopt, 400},
        {"101 Cyrillic letters", "https://a.example", hundred_ya + ya, "pw", std::nullopt, 400},
        {"page on the origin", "https://a.example", "ann", "pw", "https://a.example/login?next=1", 423},
        {"a port of its own", "http://a.example:8080", "ann", "pw", std::nullopt, 423},
        {"password of 16,384 bytes", "https://a.example", "ann", std::string(16384, 'p'), std::nullopt, 423},
        {"200 bytes once trimmed", "https://a.example", " " + std::string(200, 'u') + "\t", "pw", std::nullopt, 423},
        {"100 Cyrillic letters", "https://a.example", hundred_ya, "pw", std::nullopt, 423},
        {"no user name", "https://a.example", "", "pw", std::nullopt, 423},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = bridge->post(route, check_body(c.origin, c.username, c.password, c.page_url));
        EXPECT_EQ(reply.status, c.status);
        // All refusals share one text, so the reply does not tell which field was wrong.
        EXPECT_EQ(reply.body, c.status == 400 ? check_input_text : R"({"error":"vault is locked"})");
    }
    // Neither a refused request nor one stopped by the locked vault may reach the node.
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(PasswordUpdateCheckTest, CandidatesComeFromTheRefreshedCacheWithTheNodesStamps) {
    seed();
    // The node has changed entry 11 and given entry 12 to another login since the cache was taken.
    Snapshot newer = node_snapshot();
    // The new stamp has to show up in the reply and in the store, which tells the refreshed
    // snapshot from the cached one. The changed login below must make entry 12 drop out of a check
    // for "ann".
    newer.entries[0].updated_at = "u11-node";
    newer.entries[1].username = "zed";
    // The route is replaced after seed() and before the check, so the vault still caches the old
    // snapshot when the request arrives.
    node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(newer)));

    auto reply = check();
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // Entry 13 is only readable and 14 is no business of ada's; the personal account and the site need
    // no grant.
    EXPECT_EQ(summary(reply), (std::vector<std::string>{"node personal 42 desktop p42", "node entry 11 shared u11-node",
                                                        "node site 21 personal s21"}));
    // Each candidate's members stand in its record's order: the lookup match's, then its own.
    EXPECT_TRUE(reply.body.starts_with(
        R"({"matches":[{"matches_page":true,"matched_resource_id":3,"record_id":42,"kind":"personal",)"
        R"("profile_id":"node","profile_name":"Node","resource_id":3,"title":"Desk","username":"ann",)"
        R"("url":"https://a.example","expected_updated_at":"p42","profile_username":"ada","server_url":")" +
        node.url() +
        R"(","scope":"desktop","resource_name":"Portal","environment_name":"Prod","project_name":"Acme"},)"))
        << reply.body;
    // A site has no resource: its three names are empty, never null.
    EXPECT_TRUE(reply.body.ends_with(
        R"(,{"matches_page":true,"matched_resource_id":null,"record_id":21,"kind":"site","profile_id":"node",)"
        R"("profile_name":"Node","resource_id":null,"title":"https://a.example","username":"ann",)"
        R"("url":"https://a.example","expected_updated_at":"s21","profile_username":"ada","server_url":")" +
        node.url() + R"(","scope":"personal","resource_name":"","environment_name":"","project_name":""}]})"))
        << reply.body;

    // One snapshot for the profile's five matches, without a cached revision; an editor's current
    // password comes from the node.
    auto log = node.requests();
    // Stops the test on a wrong count, because the lines below index both log entries.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method + " " + log[0].target, "GET " + snapshot_route);
    // Without this header the node has no revision to answer 304 to, and a 304 is treated as a
    // failed refresh in a later test.
    EXPECT_FALSE(log[0].header("if-none-match"));
    EXPECT_EQ(log[1].target, "/api/entries/11/secret");
    // The refreshed snapshot must also be kept in the vault, not just used to build the reply.
    EXPECT_EQ(
        read_store([](const VaultData& vault) { return vault.contours.at("node")->snapshot.entries[0].updated_at; }),
        "u11-node");
}

TEST_F(PasswordUpdateCheckTest, AnAdminMayChangeEveryEntryAndEachProfileIsRefreshedOnce) {
    seed({remote("node", "ada"), remote("boss", "bob")});
    // An empty user name turns the name filter off, which is why entry 14, whose login is "bob",
    // appears beside the records of "ann".
    auto reply = check("");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // Profiles alternate within a record instead of being listed one after the other: entry 11
    // comes for "node" and then for "boss", in seeding order, before entry 12 starts.
    EXPECT_EQ(summary(reply),
              (std::vector<std::string>{
                  "node personal 42 desktop p42", "node entry 11 shared u11", "boss entry 11 shared u11",
                  "node entry 12 shared u12", "boss entry 12 shared u12", "boss entry 13 shared u13",
                  "boss entry 14 shared u14", "node site 21 personal s21", "boss site 21 personal s21"}));
    // Nine candidates from two profiles on the same node cost two snapshot requests, one per
    // profile.
    EXPECT_EQ(node.count("GET", snapshot_route), 2u);
    // The admin's passwords are the cache's own.
    EXPECT_EQ(node.count("GET", "/api/entries/13/secret"), 0u);
}

TEST_F(PasswordUpdateCheckTest, TheTrimmedUserNameSelectsTheRecordsInItsOwnLetterCase) {
    // One admin profile is enough here: it may change all four entries, so what is missing from a
    // list is due to the user name alone.
    seed({remote("boss", "bob")});
    // A name of blanks trims to empty and selects as no name does. " ann " loses its blanks and
    // drops entry 14, while "Ann" matches nothing, since letter case is kept.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"",
         {"boss entry 11 shared u11", "boss entry 12 shared u12", "boss entry 13 shared u13",
          "boss entry 14 shared u14", "boss site 21 personal s21"}},
        {" \t",
         {"boss entry 11 shared u11", "boss entry 12 shared u12", "boss entry 13 shared u13",
          "boss entry 14 shared u14", "boss site 21 personal s21"}},
        {" ann ",
         {"boss entry 11 shared u11", "boss entry 12 shared u12", "boss entry 13 shared u13",
          "boss site 21 personal s21"}},
        {"bob", {"boss entry 14 shared u14"}},
        {"Ann", {}},
    };
    for (const auto& [username, expected] : cases) {
        SCOPED_TRACE(username);
        auto reply = check(username);
        // No match is still a success: "Ann" gets 200 with an empty list.
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(summary(reply), expected);
    }
}

TEST_F(PasswordUpdateCheckTest, ARecordThatAlreadyHasThePasswordIsLeftOut) {
    // Both profiles see the same node, so a shared entry can be left out for one and stay for the
    // other. With "ann" and an unused password there would be eight candidates; entry 14 belongs
    // to "bob".
    seed({remote("node", "ada"), remote("boss", "bob")});
    // ada's current password of entry 11 is the node's, bob's the cached one.
    auto node_password = check("ann", "node-11");
    // Seven of the eight remain: "node entry 11" is gone, while "boss entry 11" stays because its
    // cached password differs.
    EXPECT_EQ(
        summary(node_password),
        (std::vector<std::string>{"node personal 42 desktop p42", "boss entry 11 shared u11",
                                  "node entry 12 shared u12", "boss entry 12 shared u12", "boss entry 13 shared u13",
                                  "node site 21 personal s21", "boss site 21 personal s21"}));
    auto cached_password = check("ann", "old-12");
    // The other way round for entry 12: the cached password drops it for "boss", but "node" keeps
    // it, as the node's answer for ada is not the cached value.
    EXPECT_EQ(
        summary(cached_password),
        (std::vector<std::string>{"node personal 42 desktop p42", "node entry 11 shared u11",
                                  "boss entry 11 shared u11", "node entry 12 shared u12", "boss entry 13 shared u13",
                                  "node site 21 personal s21", "boss site 21 personal s21"}));
    auto site_password = check("ann", "site-old");
    // The site is left out for both profiles, so 8 - 2 = 6 remain.
    EXPECT_EQ(summary(site_password).size(), 6u);
    // Personal account 42 normally leads the list; with its own password given it is left out and
    // entry 11 moves to the front.
    EXPECT_EQ(summary(check("ann", "p-42")).front(), "node entry 11 shared u11");
}

TEST_F(PasswordUpdateCheckTest, ALocalPageIsAnsweredWithoutAnyNodeEvenWhenNoneIsReachable) {
    seed();
    // With the node stopped, an attempt to refresh the remote profile would end in 502, so a 200
    // shows that a profile without a match is not refreshed.
    node.stop();
    auto reply = check("ann", "brand-new", "https://local.example");
    EXPECT_EQ(reply.status, 200u);
    // The local profile's entry is never a candidate; its personal account is, named by what exists.
    EXPECT_EQ(reply.body,
              R"({"matches":[{"matches_page":true,"matched_resource_id":30,"record_id":41,"kind":"personal",)"
              R"("profile_id":"home","profile_name":"Home","resource_id":30,"title":"Mine","username":"ann",)"
              R"("url":"https://local.example","expected_updated_at":"p41","profile_username":"local",)"
              R"("server_url":"","scope":"desktop","resource_name":"Mail","environment_name":"","project_name":""}]})");
    EXPECT_TRUE(node.requests().empty());
    // An origin without any match needs no refresh either and gives an empty list.
    EXPECT_EQ(check("ann", "brand-new", "https://none.example").body, R"({"matches":[]})");
}

TEST_F(PasswordUpdateCheckTest, OneNodeThatCannotBeRefreshedFailsTheWholeCheck) {
    // A second node lets "far" fail while the fixture's node keeps answering, and keeps the two
    // request logs apart.
    TestNode far{certificate};
    Profile far_profile = remote("far", "ada");
    far_profile.server_url = far.url();
    Profile tokenless = remote("tokenless", "ada");
    tokenless.token.reset();
    // Four ways to fail: an error status, a 304 although no revision was sent, a 200 whose body is
    // not JSON, and a dropped connection. Each must give the same 502 and text.
    const NodeReply replies[] = {
        NodeReply::json(500, R"({"error":"database down"})"),
        NodeReply::empty(304),
        NodeReply::text(200, "<html>"),
        NodeReply::dropping(),
    };
    seed({remote("node", "ada"), far_profile});
    for (const auto& far_reply : replies) {
        SCOPED_TRACE(far_reply.status);
        far.route("GET", snapshot_route, far_reply);
        auto reply = check();
        EXPECT_EQ(reply.status, 502u);
        EXPECT_EQ(reply.body, node_required_text);
    }
    // The first profile was refreshed each time; no credential was asked for.
    EXPECT_EQ(node.count("GET", snapshot_route), 4u);
    // The total equals the snapshot count above, so no secret was requested: passwords are fetched
    // after all refreshes have succeeded.
    EXPECT_EQ(node.requests().size(), 4u);

    // Profiles are refreshed in the order of their first match: "node" holds the first title.
    seed({tokenless, remote("node", "ada")});
    auto reply = check();
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, node_required_text);
    EXPECT_EQ(node.count("GET", snapshot_route), 5u);
}

TEST_F(PasswordUpdateCheckTest, ARefreshThatCannotBeSavedLeavesTheVaultAsItWas) {
    seed();
    Snapshot newer = node_snapshot();
    // The changed stamp gives the refresh something to store, so a snapshot that slipped into the
    // vault would show in the comparisons below.
    newer.entries[0].updated_at = "u11-node";
    node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(newer)));
    // Both copies are taken after seed() and before saves are broken, so they hold the last state
    // that was saved properly.
    const std::string bytes = vault_file_bytes();
    const std::string before = payload();
    break_saves();
    auto reply = check();
    // A failed save gives the same answer as an unreachable node, though the node did deliver its
    // snapshot.
    EXPECT_EQ(reply.status, 502u);
    EXPECT_EQ(reply.body, node_required_text);
    EXPECT_EQ(vault_file_bytes(), bytes);
    EXPECT_EQ(payload(), before);
}

TEST_F(PasswordUpdateCheckTest, BodiesThatDoNotFitTheRecordAreRefusedAtTheLimit) {
    seed();
    // An array is read by position as origin, username, password, page_url. Three elements are one
    // short, and the error points at column 32, the closing bracket of this 32-character body.
    auto three = bridge->post(route, R"(["https://a.example","ann","pw"])");
    EXPECT_EQ(three.status, 422u);
    EXPECT_EQ(three.body,
              "Failed to deserialize the JSON body into the target type: invalid length 3, expected "
              "struct CheckRequest with 4 elements at line 1 column 32");
    // The positional form needs page_url, but null will do.
    auto positional = bridge->post(route, R"(["https://local.example","ann","brand-new",null])");
    EXPECT_EQ(positional.status, 200u);
    EXPECT_EQ(summary(positional), (std::vector<std::string>{"home personal 41 desktop p41"}));

    // The body is exactly at the size limit, so it gets as far as the parser, which must refuse
    // the deep, unclosed nesting with an ordinary error reply. Either status will do.
    auto brackets = bridge->post(route, std::string(128 * 1024, '['));
    EXPECT_TRUE(brackets.status == 400u || brackets.status == 422u) << brackets.status;
    std::string at_limit = check_body("https://local.example", "ann", "brand-new");
    // Blanks after the object are valid JSON, so padding to 131,072 bytes changes the size and not
    // the meaning. That body is accepted, and one more blank gives 413.
    at_limit.resize(128 * 1024, ' ');
    EXPECT_EQ(bridge->post(route, at_limit).status, 200u);
    EXPECT_EQ(bridge->post(route, at_limit + " ").status, 413u);
    EXPECT_TRUE(node.requests().empty());
}

}  // namespace
}  // namespace quorvane::test
