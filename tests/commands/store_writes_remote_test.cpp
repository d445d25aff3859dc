/*
 * Runs the save and delete commands of a remote profile against a test node and compares the exact
 * method, path and body that arrive there, and the text each command answers. The fixture stores
 * and syncs a profile before each test. A test then routes replies with answer() or node.route(),
 * runs a command and reads the newest write back through sent_line(). The node keeps its requests
 * for the whole test, so counts grow from step to step and every later count includes the earlier
 * calls.
 */
#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "commands/resource_cmds.hpp"
#include "commands/team_cmds.hpp"
#include "commands/user_cmds.hpp"
#include "commands/write_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// A remote profile "r1" with token t0, synchronised once; every write is answered by the node with a small
// object, so what goes out is what a test looks at.
class RemoteStoreWritesTest : public NodeFixture {
protected:
    RemoteStoreWritesTest() {
        // The profile has to be stored before it can be synced. The check is an EXPECT because an
        // ASSERT returns from the function, which a constructor does not allow.
        store_remote("r1");
        EXPECT_EQ(text(sync_profile(state, "r1", limits)), R"({"changed":true,"revision":5})");
    }

    // The requests after the first sync, snapshot requests left out.
    std::vector<NodeRequest> writes() {
        // Sign-in requests are dropped along with the snapshots. Without this filter sent_line()
        // could land on a request made around a write instead of on the write itself.
        std::vector<NodeRequest> sent;
        for (const NodeRequest& r : node.requests()) {
            if (r.target != snapshot_path && r.target != login_path) sent.push_back(r);
        }
        return sent;
    }
    // Joins the newest write as "METHOD target body". The empty case is answered first, since
    // back() on an empty vector is undefined. A request without a body leaves a trailing space, as
    // in "DELETE /api/projects/3 ".
    std::string sent_line() {
        auto sent = writes();
        if (sent.empty()) return "nothing";
        return sent.back().method + " " + sent.back().target + " " + sent.back().body;
    }
    // The default body is where the "id":1 in many expected answers comes from. It replies with
    // status 200 only; a test that needs another status or an empty reply calls node.route()
    // itself.
    void answer(std::string method, std::string path, std::string body = R"({"id":1})") {
        node.route(method, path, NodeReply::json(200, std::move(body)));
    }
};

TEST_F(RemoteStoreWritesTest, TreeSavesBecomeOneCallByKindItemAndParent) {
    // Two routes for each of the four kinds: a POST below the parent to create and a PUT on the
    // item to update. They are all set before the cases run, so a save sent to the wrong path does
    // not find the reply it needs.
    for (auto [method, path] :
         std::vector<std::pair<std::string, std::string>>{{"POST", "/api/projects"},
                                                          {"PUT", "/api/projects/3"},
                                                          {"POST", "/api/projects/2/environments"},
                                                          {"PUT", "/api/environments/4"},
                                                          {"POST", "/api/projects/2/folders"},
                                                          {"PUT", "/api/project-folders/6"},
                                                          {"POST", "/api/environments/2/folders"},
                                                          {"PUT", "/api/folders/8"}}) {
        answer(method, path);
    }
    // The request sets only the fields that matter to the case and leaves the others at their
    // defaults. The text in sent has the form that sent_line() builds.
    struct Case {
        TreeItemSave request;
        std::string sent;
    };
    // An item_id turns a create into an update. For an environment, a folder wins over
    // move_to_root: item 4 with folder 7 and move_to_root true sends "move_to_root":false and
    // "project_folder_id":7. Without a folder, true sends a null folder, and false sends the name
    // alone, so the place stays untouched. Updating a folder does not send its parent, even though
    // 3 is given, while updating a project folder does.
    const Case cases[] = {
        {{.kind = "project", .name = " P "}, R"(POST /api/projects {"description":"","name":" P "})"},
        {{.kind = "project", .item_id = 3, .name = "P", .description = "d"},
         R"(PUT /api/projects/3 {"description":"d","name":"P"})"},
        {{.kind = "environment", .parent_id = 2, .name = "E"},
         R"(POST /api/projects/2/environments {"dns":"","name":"E"})"},
        {{.kind = "environment", .parent_id = 2, .parent_folder_id = 7, .name = "E"},
         R"(POST /api/projects/2/environments {"name":"E","project_folder_id":7})"},
        {{.kind = "environment", .item_id = 4, .parent_folder_id = 7, .move_to_root = true, .name = "E"},
         R"(PUT /api/environments/4 {"move_to_root":false,"name":"E","project_folder_id":7})"},
        {{.kind = "environment", .item_id = 4, .move_to_root = true, .name = "E"},
         R"(PUT /api/environments/4 {"move_to_root":true,"name":"E","project_folder_id":null})"},
        {{.kind = "environment", .item_id = 4, .move_to_root = false, .name = "E"},
         R"(PUT /api/environments/4 {"name":"E"})"},
        {{.kind = "project_folder", .parent_id = 2, .name = "F"},
         R"(POST /api/projects/2/folders {"name":"F","parent_folder_id":null})"},
        {{.kind = "project_folder", .item_id = 6, .parent_id = 2, .parent_folder_id = 1, .name = "F"},
         R"(PUT /api/project-folders/6 {"name":"F","parent_folder_id":1})"},
        {{.kind = "folder", .parent_id = 2, .parent_folder_id = 3, .name = "F", .icon_b64 = "aQ=="},
         R"(POST /api/environments/2/folders {"icon_b64":"aQ==","name":"F","parent_folder_id":3})"},
        {{.kind = "folder", .item_id = 8, .parent_folder_id = 3, .name = "F"},
         R"(PUT /api/folders/8 {"icon_b64":null,"name":"F"})"},
    };
    // The command has to run before sent_line(), which looks at the newest write. The expected
    // request is printed on a failed answer to tell which case it was.
    for (const Case& c : cases) {
        EXPECT_EQ(text(save_tree_item(state, "r1", c.request, limits)), R"({"cache_synced":true,"id":1})") << c.sent;
        EXPECT_EQ(sent_line(), c.sent);
    }
}

TEST_F(RemoteStoreWritesTest, TreeRefusalsComeAfterTheSessionAndSendNothing) {
    // The answer is the whole error text, because text() gives the error when a command fails.
    struct Case {
        std::string profile;
        TreeItemSave request;
        std::string answer;
    };
    // Two cases carry two faults each to fix the order of the checks. "nobody" with the bad kind
    // "Project" is told about the profile, and "r2" without a parent is told about the session.
    // Kinds are case-sensitive. A project folder update needs its project even though the path of
    // that PUT, /api/project-folders/6, does not contain it.
    const Case cases[] = {
        {"r1", {.kind = "Project", .name = "P"}, "server returned 400: unknown tree kind 'Project'"},
        {"r1", {.kind = "environment", .name = "E"}, "project_id is required"},
        {"r1", {.kind = "project_folder", .item_id = 6, .name = "F"}, "project_id is required"},
        {"r1", {.kind = "folder", .name = "F"}, "environment_id is required"},
        {"nobody", {.kind = "Project", .name = "P"}, "profile nobody not found"},
        {"r2", {.kind = "environment", .name = "E"}, "нет сохранённой сессии — удалите контур и подключите заново"},
    };
    // The second argument is the token, so r2 is a known profile without a session. It must exist
    // before the loop reaches its case, which would otherwise be answered as an unknown profile.
    store_remote("r2", std::nullopt);
    for (const Case& c : cases) EXPECT_EQ(text(save_tree_item(state, c.profile, c.request, limits)), c.answer);
    EXPECT_EQ(text(delete_tree_item(state, "r1", "Project", 3, limits)),
              "server returned 400: unknown tree kind 'Project'");
    // Shows that the "server returned 400" texts above are made by the command itself: no write
    // reached the node.
    EXPECT_TRUE(writes().empty());
}

TEST_F(RemoteStoreWritesTest, ADeleteAnswersDeletedWhateverTheNodeReplied) {
    // The kind is not always the path word: project_folder goes to /api/project-folders/3, with a
    // hyphen. A resource is deleted through this same command.
    for (auto [kind, path] :
         std::vector<std::pair<std::string, std::string>>{{"project", "/api/projects/3"},
                                                          {"environment", "/api/environments/3"},
                                                          {"folder", "/api/folders/3"},
                                                          {"project_folder", "/api/project-folders/3"},
                                                          {"resource", "/api/resources/3"}}) {
        // The reply holds a key that must not show up in the answer, so passing the node's object
        // through would fail the comparison.
        answer("DELETE", path, R"({"ok":1})");
        EXPECT_EQ(text(delete_tree_item(state, "r1", kind, 3, limits)), R"({"cache_synced":true,"deleted":true})");
        EXPECT_EQ(sent_line(), "DELETE " + path + " ");
    }
    // Only a successful reply is replaced by the fixed answer. An error status still reaches the
    // caller with the node's own message.
    node.route("DELETE", "/api/folders/4", NodeReply::json(409, R"({"error":"folder not empty"})"));
    EXPECT_EQ(text(delete_tree_item(state, "r1", "folder", 4, limits)), "server returned 409: folder not empty");
}

TEST_F(RemoteStoreWritesTest, ResourcesAndEnvironmentsGoAsReceived) {
    // The reply is valid JSON but a plain string, so there is no object to add cache_synced to,
    // and the answer falls back to "saved":true.
    answer("POST", "/api/environments/2/resources", R"("made")");
    answer("PUT", "/api/resources/9", R"({"id":9})");
    answer("PUT", "/api/environments/2", R"({"id":2,"name":"E"})");
    // The spaces around the name and the empty icon are deliberate: the name must not be trimmed,
    // and "" must stay "" and not turn into null.
    ResourceFields fields{
        .name = " R ", .template_id = 1, .is_auth_source = true, .data = JsonValue{{"x", 5}}, .icon_b64 = ""};
    EXPECT_EQ(text(save_resource(state, "r1", std::nullopt, std::nullopt, 2, fields, limits)),
              R"({"cache_synced":true,"saved":true})");  // a reply that is no object
    EXPECT_EQ(sent_line(), R"(POST /api/environments/2/resources {"data":{"x":5},"folder_id":null,"icon_b64":"",)"
                           R"("is_auth_source":true,"name":" R ","template_id":1})");
    // With id 9 the same fields go out as a PUT, and the body gains environment_id and
    // expected_updated_at. The absent environment is written as null here, while in the create
    // above it is part of the path.
    EXPECT_EQ(text(save_resource(state, "r1", 9, "t", std::nullopt, fields, limits)),
              R"({"cache_synced":true,"id":9})");
    EXPECT_EQ(sent_line(), R"(PUT /api/resources/9 {"data":{"x":5},"environment_id":null,"expected_updated_at":"t",)"
                           R"("folder_id":null,"icon_b64":"","is_auth_source":true,"name":" R ","template_id":1})");
    // A create needs the environment for its path, so it is refused before anything is sent. The
    // same call on r2 below gets the session text, which shows that the session is checked first.
    EXPECT_EQ(text(save_resource(state, "r1", std::nullopt, std::nullopt, std::nullopt, fields, limits)),
              "environment_id is required");
    store_remote("r2", std::nullopt);
    EXPECT_EQ(text(save_resource(state, "r2", std::nullopt, std::nullopt, std::nullopt, fields, limits)),
              "нет сохранённой сессии — удалите контур и подключите заново");

    // The node answers this PUT with an object, yet the result is "saved":true, unlike
    // save_resource, which passes the object on.
    EXPECT_EQ(
        text(save_environment(state, "r1", 2, " E ", {.url = "", .dns = "d", .hosts = "", .description = "x"}, limits)),
        R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(sent_line(), R"(PUT /api/environments/2 {"description":"x","dns":"d","hosts":"","name":" E ","url":""})");
}

TEST_F(RemoteStoreWritesTest, AUserUpdateSendsTheRoleThenThePasswordAndNoUsername) {
    // The two PUT routes differ in their replies, an object and an empty 204, and one update has
    // to accept both.
    answer("PUT", "/api/users/2/role");
    node.route("PUT", "/api/users/2/password", NodeReply::empty(204));
    answer("POST", "/api/users");
    answer("DELETE", "/api/users/2", R"({"gone":true})");
    EXPECT_EQ(
        text(save_user(state, "r1", {.user_id = 2, .username = "bob", .password = "pw", .role = "viewer"}, limits)),
        R"({"cache_synced":true,"saved":true})");
    auto sent = writes();
    // An ASSERT, because the next lines index both elements.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target + " " + sent[0].body, R"(/api/users/2/role {"role":"viewer"})");
    EXPECT_EQ(sent[1].target + " " + sent[1].body, R"(/api/users/2/password {"password":"pw"})");

    EXPECT_EQ(text(save_user(state, "r1", {.user_id = 2, .username = "bob"}, limits)),
              R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(writes().size(), 2u);  // neither given: no call

    struct Case {
        UserSave request;
        std::string answer;
    };
    // Without a user_id the save is a create, which needs both values. The password is checked
    // first: the case that lacks both values names the password.
    const Case refusals[] = {
        {{.username = "bob"}, "password is required"},
        {{.username = "bob", .role = "admin"}, "password is required"},
        {{.username = "bob", .password = "pw"}, "role is required"},
    };
    for (const Case& c : refusals) EXPECT_EQ(text(save_user(state, "r1", c.request, limits)), c.answer);
    EXPECT_EQ(writes().size(), 2u);
    // The role "boss" and the padded name go to the node as they are; judging them is left to the
    // node. The id in its reply is not passed on.
    EXPECT_EQ(text(save_user(state, "r1", {.username = " bob ", .password = "pw", .role = "boss"}, limits)),
              R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(sent_line(), R"(POST /api/users {"password":"pw","role":"boss","username":" bob "})");
    EXPECT_EQ(text(delete_user(state, "r1", 2, limits)), R"({"cache_synced":true,"saved":true})");

    // The role call has taken effect when the password call fails.
    node.route("PUT", "/api/users/2/password", NodeReply::json(400, R"({"error":"too short"})"));
    EXPECT_EQ(text(save_user(state, "r1", {.user_id = 2, .username = "", .password = "p", .role = "admin"}, limits)),
              "server returned 400: too short");
    // Two role calls: one from the first update in this test and one from the update that has just
    // failed.
    EXPECT_EQ(node.count("PUT", "/api/users/2/role"), 2u);
}

TEST_F(RemoteStoreWritesTest, TemplatesAndMembersSendTheirTextsUnchecked) {
    answer("POST", "/api/templates", R"({"id":30})");
    answer("PUT", "/api/templates/30", R"({"id":30})");
    answer("DELETE", "/api/templates/30", R"({"id":30})");
    answer("POST", "/api/projects/1/members", R"({"id":4})");
    answer("PUT", "/api/members/4", R"({"id":4})");
    node.route("DELETE", "/api/members/4", NodeReply::empty(204));
    // The schema is a JSON string where a list would be usual, and it is sent as that string.
    EXPECT_EQ(text(save_template(state, "r1", std::nullopt, " T ", JsonValue("not a list"), "", limits)),
              R"({"cache_synced":true,"id":30})");
    EXPECT_EQ(sent_line(), R"(POST /api/templates {"instructions_md":"","name":" T ","schema_json":"not a list"})");
    // A null schema is written as "schema_json":null; the key is not left out.
    EXPECT_EQ(text(save_template(state, "r1", 30, "T", nullptr, "md", limits)), R"({"cache_synced":true,"id":30})");
    EXPECT_EQ(sent_line(), R"(PUT /api/templates/30 {"instructions_md":"md","name":"T","schema_json":null})");
    EXPECT_EQ(text(delete_template(state, "r1", 30, limits)), R"({"cache_synced":true,"saved":true})");

    // The order of the values is name, role, email, telegram, while the body lists its keys
    // alphabetically.
    MemberFields fields{" Ann ", "QA", "", "@ann"};
    EXPECT_EQ(text(save_member(state, "r1", std::nullopt, 1, fields, limits)), R"({"cache_synced":true,"id":4})");
    EXPECT_EQ(sent_line(), R"(POST /api/projects/1/members {"email":"","name":" Ann ","role":"QA","telegram":"@ann"})");
    // The project given here is 2, but an update is addressed by the member id alone, so the 2
    // appears nowhere in the request.
    EXPECT_EQ(text(save_member(state, "r1", 4, 2, fields, limits)), R"({"cache_synced":true,"id":4})");
    EXPECT_EQ(sent_line(), R"(PUT /api/members/4 {"email":"","name":" Ann ","role":"QA","telegram":"@ann"})");
    EXPECT_EQ(text(delete_member(state, "r1", 4, limits)), R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(text(delete_member(state, "ghost", 4, limits)), "profile ghost not found");
}

TEST_F(RemoteStoreWritesTest, UsersAreListedFromTheCacheOnly) {
    // list_users takes no call limits. The count below stays at 1, the sync made by the fixture,
    // and a profile that was never synced gets an error instead of an empty list.
    EXPECT_EQ(text(list_users(state, "r1")),
              R"([{"created_at":"c","id":1,"role":"admin","updated_at":"u","username":"ann"}])");
    EXPECT_EQ(text(list_users(state, "nobody")), "no synced data for profile nobody");
    EXPECT_EQ(node.count("GET", snapshot_path), 1u);
}

}  // namespace
}  // namespace quorvane
