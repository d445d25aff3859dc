// Every store call of the node's API against a real HTTPS node on 127.0.0.1: the exact method, target and
// body bytes the node receives, the reply as the caller gets it, and one sign-in again after a 401 (the
// table store_calls, run by every_call_test.cpp with the timed calls), then the errors each reading gives.

#include "api/client.hpp"
#include "api/client_entries.hpp"
#include "api/client_sharing.hpp"
#include "api/client_team.hpp"
#include "node_call_cases.hpp"

#include "json/text_writer.hpp"
#include "support/session_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quorvane::test {
namespace {

// The grant as the node sends it, without granted_by. Tests use it alone and, inside brackets, as
// a list of one.
const std::string entry_grant = R"({"entry_id":4,"user_id":12,"username":"ann","expires_at":null})";
// The same grant after reading and writing again: the keys are sorted and the absent granted_by
// has become null. The calls that return a record are compared with this form, not with the node's
// text.
const std::string entry_grant_read =
    R"({"entry_id":4,"expires_at":null,"granted_by":null,"user_id":12,"username":"ann"})";
// The reply has a created_at that the record does not keep. Its id is 3 while the update row below
// addresses team 7, so that row also shows that the result comes from the reply and not from the
// arguments.
const std::string team = R"({"id":3,"name":"ops","role":"observer","user_ids":[12,13],"created_at":"x"})";
const std::string team_read = R"({"id":3,"name":"ops","role":"observer","user_ids":[12,13]})";
// A grant in positional form. Read in order it gives id 40, target project_folder 5, recipient
// team 3 named ops, the end date, and inherited false.
const std::string grant = R"([40,"project_folder",5,"team",3,"ops","2030-01-01T00:00:00.000Z",false])";
const std::string grant_read =
    R"({"expires_at":"2030-01-01T00:00:00.000Z","id":40,"inherited":false,"recipient_id":3,)"
    R"("recipient_kind":"team","recipient_name":"ops","target_id":5,"target_kind":"project_folder"})";

}  // namespace

// Not in the unnamed namespace, because another source file runs the table. A row holds its name,
// the call, the method, the target, the body, the node's reply and the expected outcome. A body of
// nullopt means that the request carries none. The outcome starts with "value" for JSON handed on
// as it came and with "record" for a reply read into a type, and it is "done" for a call without a
// result.
std::vector<CallCase> store_calls() {
    auto ok = NodeReply::json(200, R"({"id":1})");
    // An empty 204 reads as null where a call returns the node's value, as in "update project",
    // and as "done" where it returns nothing.
    auto none = NodeReply::empty(204);
    const std::string ok_value = R"(value {"id":1})";
    // Ids go into the path as they are, so environment -9 becomes /api/environments/-9. A delete
    // ignores the content of a good reply, here even [1]. Moving an environment always sends both
    // keys: no folder gives "move_to_root":true with a null folder, folder 5 gives false with 5. A
    // plain rename sends neither, so that it cannot move anything.
    return {
        // Projects, project folders, environments, folders.
        {"create project", call([](auto& s) { return api_create_project(s, "Shop", ""); }), "POST", "/api/projects",
         R"({"description":"","name":"Shop"})", ok, ok_value},
        {"update project", call([](auto& s) { return api_update_project(s, 2, "Shop", "main"); }), "PUT",
         "/api/projects/2", R"({"description":"main","name":"Shop"})", none, "value null"},
        {"delete project", call([](auto& s) { return api_delete_project(s, 2); }), "DELETE", "/api/projects/2",
         std::nullopt, ok, "done"},
        {"create project folder",
         call([](auto& s) { return api_save_project_folder(s, std::nullopt, 2, std::nullopt, "Stage"); }), "POST",
         "/api/projects/2/folders", R"({"name":"Stage","parent_folder_id":null})", ok, ok_value},
        {"update project folder", call([](auto& s) { return api_save_project_folder(s, 5, 2, 4, "Stage"); }), "PUT",
         "/api/project-folders/5", R"({"name":"Stage","parent_folder_id":4})", ok, ok_value},
        {"delete project folder", call([](auto& s) { return api_delete_project_folder(s, 5); }), "DELETE",
         "/api/project-folders/5", std::nullopt, none, "done"},
        {"create environment", call([](auto& s) { return api_create_environment(s, 2, "prod", ""); }), "POST",
         "/api/projects/2/environments", R"({"dns":"","name":"prod"})", ok, ok_value},
        {"create environment in folder", call([](auto& s) { return api_create_environment_in_folder(s, 2, 5, "qa"); }),
         "POST", "/api/projects/2/environments", R"({"name":"qa","project_folder_id":5})", ok, ok_value},
        {"rename environment", call([](auto& s) { return api_rename_environment(s, 9, "prod-2"); }), "PUT",
         "/api/environments/9", R"({"name":"prod-2"})", ok, ok_value},
        {"move environment to root", call([](auto& s) { return api_move_environment(s, 9, "prod", std::nullopt); }),
         "PUT", "/api/environments/9", R"({"move_to_root":true,"name":"prod","project_folder_id":null})", ok, ok_value},
        {"move environment into folder", call([](auto& s) { return api_move_environment(s, 9, "prod", 5); }), "PUT",
         "/api/environments/9", R"({"move_to_root":false,"name":"prod","project_folder_id":5})", ok, ok_value},
        {"update environment",
         call([](auto& s) { return api_update_environment(s, 9, "prod", "https://x", "x.lan", "main", "h1\nh2"); }),
         "PUT", "/api/environments/9",
         R"({"description":"main","dns":"x.lan","hosts":"h1\nh2","name":"prod","url":"https://x"})", ok, ok_value},
        {"delete environment", call([](auto& s) { return api_delete_environment(s, -9); }), "DELETE",
         "/api/environments/-9", std::nullopt, NodeReply::json(200, "[1]"), "done"},
        {"create folder", call([](auto& s) { return api_create_folder(s, 9, "x", std::nullopt, std::nullopt); }),
         "POST", "/api/environments/9/folders", R"({"icon_b64":null,"name":"x","parent_folder_id":null})", ok,
         ok_value},
        {"create subfolder", call([](auto& s) { return api_create_folder(s, 9, "y", 6, "iVBO"); }), "POST",
         "/api/environments/9/folders", R"({"icon_b64":"iVBO","name":"y","parent_folder_id":6})", ok, ok_value},
        {"update folder", call([](auto& s) { return api_update_folder(s, 6, "z", std::nullopt); }), "PUT",
         "/api/folders/6", R"({"icon_b64":null,"name":"z"})", ok, ok_value},
        {"delete folder", call([](auto& s) { return api_delete_folder(s, 6); }), "DELETE", "/api/folders/6",
         std::nullopt, ok, "done"},
        // Resources and their certificates.
        {"create resource", call([](auto& s) {
             // The environment 9 goes into the path and not the body. The missing folder is sent
             // as null and the empty icon as "", two values that must stay distinct. The nested
             // braces become a JSON object, and its port stays a number.
             return api_create_resource(s, 9, "db", 1, std::nullopt, false, {{"host", "h"}, {"port", 5432}}, "");
         }),
         "POST", "/api/environments/9/resources",
         R"({"data":{"host":"h","port":5432},"folder_id":null,"icon_b64":"","is_auth_source":false,"name":"db","template_id":1})",
         ok, ok_value},
        {"update resource", call([](auto& s) {
             // No stamp, no environment and no template are given, yet all three keys are sent as
             // null. The array is built by name, because braces alone could be taken for an
             // object. The data may be any JSON value, not only an object.
             return api_update_resource(s, 11, std::nullopt, std::nullopt, "db", std::nullopt, 6, true,
                                        json::JsonValue::array({1, "a"}), "iVBO");
         }),
         "PUT", "/api/resources/11",
         R"({"data":[1,"a"],"environment_id":null,"expected_updated_at":null,"folder_id":6,"icon_b64":"iVBO",)"
         R"("is_auth_source":true,"name":"db","template_id":null})",
         ok, ok_value},
        {"update resource moved", call([](auto& s) {
             // The other half of the optional arguments: the stamp, environment 10 and template 1
             // are given, while the folder and the data are null. The stamp must arrive exactly as
             // written, with its "+00:00" and not in another time format.
             return api_update_resource(s, 11, "2024-05-01T12:00:00+00:00", 10, "db", 1, std::nullopt, false, nullptr,
                                        "");
         }),
         "PUT", "/api/resources/11",
         R"({"data":null,"environment_id":10,"expected_updated_at":"2024-05-01T12:00:00+00:00","folder_id":null,)"
         R"("icon_b64":"","is_auth_source":false,"name":"db","template_id":1})",
         ok, ok_value},
        {"delete resource", call([](auto& s) { return api_delete_resource(s, 11); }), "DELETE", "/api/resources/11",
         std::nullopt, none, "done"},
        {"put certificate",
         call([](auto& s) { return api_put_resource_certificate(s, 11, "h", {}, "2024-01-01", "2025-01-01"); }), "PUT",
         "/api/resources/11/certificate", R"({"cn":"h","not_after":"2025-01-01","not_before":"2024-01-01","san":[]})",
         ok, ok_value},
        {"put certificate with names", call([](auto& s) {
             // Empty strings are sent as "" and not as null, and the names keep their order. The
             // row above passes no names, which gives an empty list and not a missing key.
             return api_put_resource_certificate(s, 11, "", {"a", "b"}, "", "");
         }),
         "PUT", "/api/resources/11/certificate", R"({"cn":"","not_after":"","not_before":"","san":["a","b"]})", ok,
         ok_value},
        {"delete certificate", call([](auto& s) { return api_delete_resource_certificate(s, 11); }), "DELETE",
         "/api/resources/11/certificate", std::nullopt, ok, "done"},
        // Entries, users, templates, team members.
        {"create entry", call([](auto& s) {
             // Fields left unset show their two defaults: the texts go out as "", while the period
             // and the auth source go out as null. A create has no expected_updated_at key at all,
             // unlike the update below.
             return api_create_entry(s, 11, {.account = {.name = "root", .username = "root", .password = "pw"}});
         }),
         "POST", "/api/resources/11/entries",
         R"({"auth_source_resource_id":null,"expires_at":"","name":"root","note":"","otp_secret":"",)"
         R"("password":"pw","password_period_days":null,"username":"root"})",
         ok, ok_value},
        {"update entry", call([](auto& s) {
             // The note is set once the account is made: GCC 12 (-O3) takes the account's strings for
             // uninitialized where a later member's construction could throw.
             EntryFields fields{.account = {.name = "root",
                                            .username = "r",
                                            .password = "p\"w",
                                            .otp_secret = "JBSW",
                                            .expires_at = "2030-01-01",
                                            .password_period_days = 90},
                                .auth_source_resource_id = 12};
             fields.note = "n";
             // The quote inside the password has to reach the node escaped, as p\"w in the body.
             // The absent stamp is still sent, as null.
             return api_update_entry(s, 4, std::nullopt, fields);
         }),
         "PUT", "/api/entries/4",
         R"({"auth_source_resource_id":12,"expected_updated_at":null,"expires_at":"2030-01-01","name":"root",)"
         R"("note":"n","otp_secret":"JBSW","password":"p\"w","password_period_days":90,"username":"r"})",
         ok, ok_value},
        {"delete entry", call([](auto& s) { return api_delete_entry(s, 4); }), "DELETE", "/api/entries/4", std::nullopt,
         ok, "done"},
        {"create user", call([](auto& s) { return api_create_user(s, "ann", "pw", "editor"); }), "POST", "/api/users",
         R"({"password":"pw","role":"editor","username":"ann"})", ok, ok_value},
        {"set user role", call([](auto& s) { return api_set_user_role(s, 12, "viewer"); }), "PUT", "/api/users/12/role",
         R"({"role":"viewer"})", ok, ok_value},
        {"set user password", call([](auto& s) { return api_set_user_password(s, 12, "new"); }), "PUT",
         "/api/users/12/password", R"({"password":"new"})", ok, "done"},
        {"delete user", call([](auto& s) { return api_delete_user(s, 12); }), "DELETE", "/api/users/12", std::nullopt,
         ok, "done"},
        {"create template",
         call([](auto& s) { return api_create_template(s, "vpn", json::JsonValue::array({"host"}), "# VPN"); }), "POST",
         "/api/templates", R"({"instructions_md":"# VPN","name":"vpn","schema_json":["host"]})", ok, ok_value},
        {"update template", call([](auto& s) {
             // The braces give the object {"f":1}, while the create row above passes a list. Both
             // go out unchanged, so the client puts no condition on the shape of a schema. The
             // empty instructions stay "".
             return api_update_template(s, 21, "vpn", {{"f", 1}}, "");
         }),
         "PUT", "/api/templates/21", R"({"instructions_md":"","name":"vpn","schema_json":{"f":1}})", ok, ok_value},
        {"delete template", call([](auto& s) { return api_delete_template(s, 21); }), "DELETE", "/api/templates/21",
         std::nullopt, ok, "done"},
        {"create member", call([](auto& s) { return api_create_member(s, 2, "Ann", "DBA", "a@x", "@ann"); }), "POST",
         "/api/projects/2/members", R"({"email":"a@x","name":"Ann","role":"DBA","telegram":"@ann"})", ok, ok_value},
        {"update member", call([](auto& s) { return api_update_member(s, 30, "Ann", "", "", ""); }), "PUT",
         "/api/members/30", R"({"email":"","name":"Ann","role":"","telegram":""})", ok, ok_value},
        {"delete member", call([](auto& s) { return api_delete_member(s, 30); }), "DELETE", "/api/members/30",
         std::nullopt, ok, "done"},
        // Entry secrets, grants, private data.
        {"entry secret", call([](auto& s) { return api_entry_secret(s, 4); }), "GET", "/api/entries/4/secret",
         std::nullopt, NodeReply::json(200, R"({"password":"p","otp_secret":"","note":""})"),
         R"(record {"note":"","otp_secret":"","password":"p"})"},
        {"entry grants", call([](auto& s) { return api_list_entry_grants(s, 4); }), "GET", "/api/entries/4/grants",
         std::nullopt, NodeReply::json(200, "[" + entry_grant + "]"), "record [" + entry_grant_read + "]"},
        {"grant entry", call([](auto& s) { return api_put_entry_grant(s, 4, 12, std::nullopt); }), "PUT",
         "/api/entries/4/grants/12", R"({"expires_at":null})", NodeReply::json(200, entry_grant),
         "record " + entry_grant_read},
        {"grant entry until", call([](auto& s) { return api_put_entry_grant(s, 4, 12, "2030-01-01T00:00:00.000Z"); }),
         "PUT", "/api/entries/4/grants/12", R"({"expires_at":"2030-01-01T00:00:00.000Z"})",
         NodeReply::json(200, R"([4,12,"ann","2030-01-01T00:00:00.000Z",1])"),
         R"(record {"entry_id":4,"expires_at":"2030-01-01T00:00:00.000Z","granted_by":1,"user_id":12,"username":"ann"})"},
        {"revoke entry grant", call([](auto& s) { return api_delete_entry_grant(s, 4, 12); }), "DELETE",
         "/api/entries/4/grants/12", std::nullopt, none, "done"},
        {"private data", call([](auto& s) { return api_resource_private_data(s, 11); }), "GET",
         "/api/resources/11/private-data", std::nullopt, NodeReply::json(200, R"("text")"), R"(value "text")"},
        // Access teams and scope sharing.
        {"access teams", call([](auto& s) { return api_list_access_teams(s); }), "GET", "/api/teams", std::nullopt,
         NodeReply::json(200, "[]"), "record []"},
        {"create access team", call([](auto& s) { return api_save_access_team(s, std::nullopt, "ops", "observer"); }),
         "POST", "/api/teams", R"({"name":"ops","role":"observer"})", NodeReply::json(201, team),
         "record " + team_read},
        {"update access team", call([](auto& s) { return api_save_access_team(s, 7, "ops", "editor"); }), "PUT",
         "/api/teams/7", R"({"name":"ops","role":"editor"})", NodeReply::json(200, team), "record " + team_read},
        {"delete access team", call([](auto& s) { return api_delete_access_team(s, 7); }), "DELETE", "/api/teams/7",
         std::nullopt, ok, "done"},
        {"add team user", call([](auto& s) { return api_set_access_team_user(s, 3, 12, true); }), "PUT",
         "/api/teams/3/members/12", std::nullopt, none, "done"},
        {"remove team user", call([](auto& s) { return api_set_access_team_user(s, 3, 12, false); }), "DELETE",
         "/api/teams/3/members/12", std::nullopt, none, "done"},
        {"share recipients", call([](auto& s) { return api_list_share_recipients(s); }), "GET", "/api/share-recipients",
         std::nullopt, NodeReply::json(200, R"([["team",3,"ops","observer"]])"),
         R"(record [{"id":3,"kind":"team","name":"ops","role":"observer"}])"},
        {"scope grants", call([](auto& s) { return api_list_scope_grants(s, "project_folder", 5); }), "GET",
         "/api/shares/project_folder/5", std::nullopt, NodeReply::json(200, "[" + grant + "]"),
         "record [" + grant_read + "]"},
        {"create scope grant",
         call([](auto& s) { return api_create_scope_grant(s, "project_folder", 5, "team", 3, std::nullopt); }), "POST",
         "/api/shares/project_folder/5", R"({"expires_at":null,"recipient_id":3,"recipient_kind":"team"})",
         NodeReply::json(201, grant), "record " + grant_read},
        {"revoke scope grant", call([](auto& s) { return api_delete_scope_grant(s, "project_folder", 5, 40); }),
         "DELETE", "/api/shares/project_folder/5/40", std::nullopt, none, "done"},
    };
}

namespace {

// Each test gets a node of its own, so routes and request counts never carry over from one test to
// another.
class ClientCallsTest : public ::testing::Test {
protected:
    // Declared before the node, which is built from it. The sessions are given the same
    // certificate and so can connect to this node.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
};

TEST_F(ClientCallsTest, ErrorsOfTheNodeReachTheCallerUnchanged) {
    // Without a saved password the session cannot sign in again, so the 401 below has to reach the
    // caller as the node sent it.
    auto session = node_session(node, certificate, {.saved_password = false});
    // A JSON error keeps its status and message, also outside ASCII, while any other body is
    // reported by status alone. The last two have status 200 and fail in parsing: one object lacks
    // its closing brace, and one array is well formed but nested 200 deep, which is beyond what
    // the parser accepts.
    const std::pair<NodeReply, std::string> replies[] = {
        {NodeReply::json(401, R"({"error":"token expired"})"), "server returned 401: token expired"},
        {NodeReply::json(409, R"({"error":"Данные изменились"})"), "server returned 409: Данные изменились"},
        {NodeReply::text(502, "<html>bad gateway</html>"), "server returned HTTP 502 instead of JSON"},
        {NodeReply::json(200, R"({"id":1)"), "server returned HTTP 200 instead of JSON"},
        {NodeReply::json(200, std::string(200, '[') + std::string(200, ']')),
         "server returned HTTP 200 instead of JSON"},
    };
    // Each reply goes to a call without a result and to one that reads a record. Both must give
    // the same text, so these errors are found before the content matters. Even the delete fails
    // on a broken 200, though it ignores the content of a good one.
    for (const auto& [reply, text] : replies) {
        node.route("DELETE", "/api/entries/4", reply);
        node.route("PUT", "/api/entries/4/grants/12", reply);
        EXPECT_EQ(outcome(run_awaitable(api_delete_entry(session, 4))), text);
        EXPECT_EQ(outcome(run_awaitable(api_put_entry_grant(session, 4, 12, std::nullopt))), text);
    }
    // Confirms that the 401 was not followed by an attempt to sign in.
    EXPECT_EQ(node.count("POST", login_path), 0u);
}

TEST_F(ClientCallsTest, RepliesOfTheWrongShapeGiveTheReadersMessage) {
    auto session = node_session(node, certificate);
    // Plain C strings are enough, as the table holds only literals.
    struct ShapeCase {
        const char* reply;
        const char* expected;
    };
    // All four replies are valid JSON with status 200, so they get past the checks of the test
    // above and fail in the reader. In order: a null where a string belongs, a missing field, a
    // positional form with two of three values, and a plain string instead of a record. The
    // message names the first thing that does not fit.
    const ShapeCase secrets[] = {
        {R"({"password":"p","otp_secret":"s","note":null})",
         "invalid server response: invalid type: null, expected a string"},
        {R"({"password":"p","otp_secret":"s"})", "invalid server response: missing field `note`"},
        {R"(["p","s"])", "invalid server response: invalid length 2, expected struct EntrySecret with 3 elements"},
        {R"("secret")", "invalid server response: invalid type: string \"secret\", expected struct EntrySecret"},
    };
    for (const auto& c : secrets) {
        // The new route replaces the one from the round before, so each call sees only its own
        // reply.
        node.route("GET", "/api/entries/4/secret", NodeReply::json(200, c.reply));
        EXPECT_EQ(outcome(run_awaitable(api_entry_secret(session, 4))), c.expected) << c.reply;
    }
    // A list call answered with no content reads null where a list belongs.
    node.route("GET", "/api/share-recipients", NodeReply::empty(204));
    EXPECT_EQ(outcome(run_awaitable(api_list_share_recipients(session))),
              "invalid server response: invalid type: null, expected a sequence");
    // The positional form is stricter than the named one. Four of five values are refused, while
    // an object without granted_by, such as entry_grant above, is read with a null in its place.
    node.route("GET", "/api/entries/4/grants", NodeReply::json(200, R"([[4,12,"ann",null]])"));
    EXPECT_EQ(outcome(run_awaitable(api_list_entry_grants(session, 4))),
              "invalid server response: invalid length 4, expected struct EntryGrant with 5 elements");
}

TEST_F(ClientCallsTest, ObjectKindIsOnePercentEncodedPathSegment) {
    auto session = node_session(node, certificate);
    // Only the kind varies; the id stays 5, so a target can be compared whole. It returns the
    // outcome text, which the second loop below ignores.
    auto list = [&](const std::string& kind) {
        return outcome(run_awaitable(api_list_scope_grants(session, kind, 5)));
    };
    // These kinds consist of letters and an underscore, which need no encoding, so the routes are
    // written with the plain word. A kind that was encoded needlessly would miss its route.
    for (const char* kind : {"project", "project_folder", "environment", "folder", "resource", "entry"}) {
        node.route("GET", "/api/shares/" + std::string(kind) + "/5", NodeReply::json(200, "[]"));
        EXPECT_EQ(list(kind), "record []") << kind;
    }
    // The slash becomes %2F, so a kind cannot add path levels, and ? and # cannot start a query or
    // fragment. A percent sign is encoded itself: "%2e%2e" is sent as "%252e%252e" and so decodes
    // back to the given text. Other letters go out as their UTF-8 bytes. An empty kind leaves an
    // empty segment, and three dots are an ordinary name, unlike one or two.
    const std::pair<std::string, std::string> hostile[] = {
        {"x/../../teams/3", "/api/shares/x%2F..%2F..%2Fteams%2F3/5"},
        {"a?b#c", "/api/shares/a%3Fb%23c/5"},
        {"%2e%2e", "/api/shares/%252e%252e/5"},
        {"ко д", "/api/shares/%D0%BA%D0%BE%20%D0%B4/5"},
        {"", "/api/shares//5"},
        {"...", "/api/shares/.../5"},
    };
    for (const auto& [kind, target] : hostile) {
        // Taken before each call, so that the check below counts only the request of this round.
        std::size_t before = node.requests().size();
        list(kind);
        auto requests = node.requests();
        // An ASSERT, because back() below would otherwise show an older request. The reply plays
        // no part here: no route is set for these targets, and only the target is compared.
        ASSERT_EQ(requests.size(), before + 1) << kind;
        EXPECT_EQ(requests.back().target, target);
    }
    // A dot segment cannot be written so that the URL keeps it: nothing is sent.
    std::size_t before = node.requests().size();
    EXPECT_EQ(list(".."), "invalid server response: bad path segment: ..");
    // The create and the delete build the same path segment as the list, so each has to refuse it
    // too, the single dot as well as the double one.
    EXPECT_EQ(outcome(run_awaitable(api_create_scope_grant(session, ".", 5, "user", 1, std::nullopt))),
              "invalid server response: bad path segment: .");
    EXPECT_EQ(outcome(run_awaitable(api_delete_scope_grant(session, "..", 5, 40))),
              "invalid server response: bad path segment: ..");
    // The count has not moved since before the three refused calls.
    EXPECT_EQ(node.requests().size(), before);
}

TEST_F(ClientCallsTest, ExtremeIdsAreWrittenInDecimal) {
    auto session = node_session(node, certificate);
    // The ends of the signed 64-bit range. The lowest has no positive counterpart, so code that
    // wrote the sign and then negated the number would overflow on it. A wrong digit in either id
    // would miss this route and give an error instead of "done".
    node.route("DELETE", "/api/entries/-9223372036854775808/grants/9223372036854775807", NodeReply::empty(204));
    EXPECT_EQ(outcome(run_awaitable(api_delete_entry_grant(session, std::numeric_limits<std::int64_t>::min(),
                                                           std::numeric_limits<std::int64_t>::max()))),
              "done");
}

TEST_F(ClientCallsTest, HangingReplyEndsAtTheClientsTimeLimit) {
    // The route accepts the request and never replies, so only the client can end the call.
    node.route("GET", "/api/resources/11/private-data", NodeReply::hanging());
    // The limits belong to the session here and not to the single call. Short ones keep the test
    // from waiting for the full default time.
    auto session = node_session(node, certificate, {.limits = short_limits()});
    // A timeout is reported as a network error, not as a server reply, and it names the full URL
    // and the reason.
    EXPECT_EQ(
        outcome(run_awaitable(api_resource_private_data(session, 11))),
        "network error: error sending request (" + node.url() + "/api/resources/11/private-data): operation timed out");
}

}  // namespace
}  // namespace quorvane::test
