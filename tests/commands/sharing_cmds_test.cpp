/*
 * Runs the team, sharing and secret commands against a fake node and compares both the request
 * sent and the answer returned. The fixture prepares a remote profile, whose commands turn into
 * HTTP calls, and a local one, whose commands are refused for lack of a session or served from the
 * cached contour. The main test is a table: each row registers a reply, runs one command and
 * checks method, path, body and result. Cached state is checked at the end, because these commands
 * must leave it as it was.
 */
#include "commands/sharing_cmds.hpp"

#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;

// A remote profile "r1" with a cached contour at revision 4, and a local profile with one entry.
class SharingCommandsTest : public NodeFixture {
protected:
    SharingCommandsTest() {
        store_remote("r1");
        // The local profile has to exist before its contour is edited below: at(local) does not
        // create a missing contour, while contours["r1"] does.
        local = create_local_profile(state, "Мой").value().at("id").get<std::string>();
        auto guard = store();
        // An arbitrary revision that the table test reads back at its end to show that no command
        // touched the cached contour.
        guard->data.contours["r1"].edit().revision = 4;
        guard->data.contours.at(local).edit().snapshot.entries.push_back(
            Entry{.id = 5, .resource_id = 1, .name = "root", .password = "pw", .otp_secret = "OTP", .note = "n"});
    }
    // Needs at least one recorded request, since back() on an empty list is undefined.
    NodeRequest last() { return node.requests().back(); }
    std::string local;
};

TEST_F(SharingCommandsTest, ALocalProfileHasNoSessionButItsEntrySecretIsReadFromTheCache) {
    const std::string no_session = "нет сохранённой сессии — удалите контур и подключите заново";
    EXPECT_EQ(text(access_teams(state, local, limits)), no_session);
    EXPECT_EQ(text(save_access_team(state, local, std::nullopt, "Ops", "editor", limits)), no_session);
    EXPECT_EQ(text(entry_grants(state, local, 5, limits)), no_session);
    EXPECT_EQ(text(resource_private_data(state, local, 1, limits)), no_session);
    // The secret needs no session because entry 5 sits in the cached snapshot. Entry 6 does not,
    // and gives the not-found text instead of the session text.
    EXPECT_EQ(text(entry_secret(state, local, 5, limits)), R"({"note":"n","otp_secret":"OTP","password":"pw"})");
    EXPECT_EQ(text(entry_secret(state, local, 6, limits)), "не найдено: account");
    EXPECT_EQ(text(access_teams(state, "ghost", limits)), "profile ghost not found");
    // Covers every call above: neither the refusals nor the cache read reached the node.
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(SharingCommandsTest, EachCommandIsOneCallWithItsPathAndBody) {
    // An empty body or answer means that this part is not compared, not that it must be empty.
    // Rows whose reply has no content expect "null" as the answer.
    struct Case {
        std::string method;
        std::string path;
        NodeReply reply;
        std::function<CommandResult()> run;
        std::string body;
        std::string answer;
    };
    // Members are in the node's order here. Answers are dumped with sorted keys, which is why
    // expected texts elsewhere in the table list the same members differently.
    const std::string grant =
        R"({"id":11,"target_kind":"project","target_id":1,"recipient_kind":"team","recipient_id":6,)"
        R"("recipient_name":"Ops","expires_at":null,"inherited":false})";
    const std::string team = R"({"id":6,"name":"Ops","role":"editor","user_ids":[2]})";
    // An optional id or a flag picks the method: saving a team without an id is a POST and with id
    // 6 a PUT; membership true is a PUT and false a DELETE. The PUT row sends the role "viewer"
    // while the reply says "editor", and "editor" is expected, so the answer comes from the node
    // and does not echo the arguments. A missing expiry is sent as an explicit null.
    std::vector<Case> cases = {
        {"GET", "/api/teams", NodeReply::json(200, "[" + team + "]"), [&] { return access_teams(state, "r1", limits); },
         "", R"([{"id":6,"name":"Ops","role":"editor","user_ids":[2]}])"},
        {"POST", "/api/teams", NodeReply::json(201, team),
         [&] { return save_access_team(state, "r1", std::nullopt, "Ops", "editor", limits); },
         R"({"name":"Ops","role":"editor"})", R"({"id":6,"name":"Ops","role":"editor","user_ids":[2]})"},
        {"PUT", "/api/teams/6", NodeReply::json(200, team),
         [&] { return save_access_team(state, "r1", 6, "Ops", "viewer", limits); }, R"({"name":"Ops","role":"viewer"})",
         R"({"id":6,"name":"Ops","role":"editor","user_ids":[2]})"},
        {"DELETE", "/api/teams/6", NodeReply::empty(204), [&] { return delete_access_team(state, "r1", 6, limits); },
         "", "null"},
        {"PUT", "/api/teams/6/members/2", NodeReply::empty(204),
         [&] { return set_access_team_user(state, "r1", 6, 2, true, limits); }, "", "null"},
        {"DELETE", "/api/teams/6/members/2", NodeReply::empty(204),
         [&] { return set_access_team_user(state, "r1", 6, 2, false, limits); }, "", "null"},
        {"GET", "/api/share-recipients",
         NodeReply::json(200, R"([{"kind":"team","id":6,"name":"Ops","role":"editor"}])"),
         [&] { return share_recipients(state, "r1", limits); }, "",
         R"([{"id":6,"kind":"team","name":"Ops","role":"editor"}])"},
        {"GET", "/api/shares/project/1", NodeReply::json(200, "[" + grant + "]"),
         [&] { return scope_grants(state, "r1", "project", 1, limits); }, "", ""},
        {"POST", "/api/shares/project/1", NodeReply::json(201, grant),
         [&] { return put_scope_grant(state, "r1", "project", 1, "team", 6, std::nullopt, limits); },
         R"({"expires_at":null,"recipient_id":6,"recipient_kind":"team"})", ""},
        {"DELETE", "/api/shares/project/1/11", NodeReply::empty(204),
         [&] { return delete_scope_grant(state, "r1", "project", 1, 11, limits); }, "", "null"},
        {"GET", "/api/entries/5/grants",
         NodeReply::json(200, R"([{"entry_id":5,"user_id":2,"username":"bob","expires_at":null,"granted_by":null}])"),
         [&] { return entry_grants(state, "r1", 5, limits); }, "",
         R"([{"entry_id":5,"expires_at":null,"granted_by":null,"user_id":2,"username":"bob"}])"},
        {"PUT", "/api/entries/5/grants/2",
         NodeReply::json(200,
                         R"({"entry_id":5,"user_id":2,"username":"bob","expires_at":"2030-01-01","granted_by":1})"),
         [&] { return put_entry_grant(state, "r1", 5, 2, "2030-01-01", limits); }, R"({"expires_at":"2030-01-01"})",
         ""},
        {"DELETE", "/api/entries/5/grants/2", NodeReply::empty(204),
         [&] { return delete_entry_grant(state, "r1", 5, 2, limits); }, "", "null"},
        {"GET", "/api/entries/5/secret", NodeReply::json(200, R"({"password":"p","otp_secret":"","note":""})"),
         [&] { return entry_secret(state, "r1", 5, limits); }, "", R"({"note":"","otp_secret":"","password":"p"})"},
        {"GET", "/api/resources/3/private-data", NodeReply::json(200, R"({"b":1,"a":[2]})"),
         [&] { return resource_private_data(state, "r1", 3, limits); }, "", R"({"a":[2],"b":1})"},
    };
    for (Case& c : cases) {
        // The reply must be registered before the command runs. Paths repeat between rows with
        // other methods, so a route is keyed by both.
        node.route(c.method, c.path, c.reply);
        auto answer = c.run();
        // Stops at the first failed command, since the answer is dereferenced below.
        ASSERT_TRUE(answer) << c.method << " " << c.path << ": " << answer.error();
        EXPECT_EQ(last().method, c.method);
        EXPECT_EQ(last().target, c.path);
        if (!c.body.empty()) {
            EXPECT_EQ(last().body, c.body) << c.path;
        }
        if (!c.answer.empty()) {
            EXPECT_EQ(answer->dump(), c.answer) << c.path;
        }
        // Plain answers must not carry the cache_synced member, as no cache refresh belongs to
        // these calls.
        EXPECT_FALSE(answer->is_object() && answer->contains("cache_synced")) << c.path;
    }
    // No row made the client fetch the snapshot again, and the revision is still the 4 set by the
    // fixture.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
    EXPECT_EQ(store()->data.contours.at("r1")->revision, 4);
}

TEST_F(SharingCommandsTest, TheNodesRefusalIsTheApiErrorsText) {
    // The kind is not checked locally: "weird" goes into the path as it is, and the node's own
    // error text comes back behind the status.
    node.route("GET", "/api/shares/weird/1", NodeReply::json(400, R"({"error":"unknown kind"})"));
    EXPECT_EQ(text(scope_grants(state, "r1", "weird", 1, limits)), "server returned 400: unknown kind");
    // A success status with members missing is still an error. Only the prefix is compared, so the
    // decoder's detail may change freely.
    node.route("GET", "/api/teams", NodeReply::json(200, R"([{"id":6}])"));
    EXPECT_TRUE(text(access_teams(state, "r1", limits)).starts_with("invalid server response: "));
}

}  // namespace
}  // namespace quorvane
