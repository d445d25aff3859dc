/*
 * Tests saving and deleting entries in a remote profile, where the node decides and the client
 * keeps only a cached contour. A write goes to the node first, signing in again if the token has
 * expired; after a success the client fetches a snapshot and stores it. The answer's
 * "cache_synced" tells whether that second step worked, and its failure never turns a write that
 * the node accepted into an error. The tests script the node's replies, then look at the requests
 * it got and at the stored revision and token.
 */
#include "commands/entry_cmds.hpp"

#include <gtest/gtest.h>

#include "commands/profile_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;

// A remote profile "r1" with token t0 and a contour at revision 4.
class RemoteEntryCommandsTest : public NodeFixture {
protected:
    // The first sync stores revision 4, and the node then offers 5. A later 5 therefore means the
    // refresh was stored, and a 4 means it wasn't.
    RemoteEntryCommandsTest() {
        store_remote("r1");
        node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(4)));
        EXPECT_EQ(text(sync_profile(state, "r1", limits)), R"({"changed":true,"revision":4})");
        node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(5)));
    }

    // Without an entry id the save becomes a POST under resource 5. The blanks around the username
    // show whether the text is sent as typed.
    std::string create(std::string name = "root") {
        EntryFields fields{
            .account = {.name = name, .username = " admin ", .password = "pw", .password_period_days = 30},
            .note = "n"};
        return text(save_entry(state, "r1", 5, std::nullopt, std::nullopt, fields, limits));
    }
    // With entry id 9 the save becomes a PUT. The period is left out to see how a missing number
    // is sent.
    std::string update(std::optional<std::string> expected) {
        EntryFields fields{.account = {.name = "root",
                                       .username = "admin",
                                       .password = "pw2",
                                       .otp_secret = "OTP",
                                       .expires_at = "2030-01-01"},
                           .auth_source_resource_id = 3};
        return text(save_entry(state, "r1", 5, 9, expected, fields, limits));
    }
    std::int64_t cached_revision() { return store()->data.contours.at("r1")->revision; }
    // Searches from the end, as a write and its refresh leave several requests. Throwing fails the
    // test with a reason instead of reading past the list.
    NodeRequest last(std::string_view method) {
        auto requests = node.requests();
        auto it =
            std::find_if(requests.rbegin(), requests.rend(), [&](const NodeRequest& r) { return r.method == method; });
        if (it == requests.rend()) throw std::runtime_error("no such request");
        return *it;
    }
};

TEST_F(RemoteEntryCommandsTest, CreateAndUpdateSendTheFormUncheckedThenRefreshTheContour) {
    // The node's reply carries a "cache_synced" of its own, and the client's true must replace it.
    node.route("POST", "/api/resources/5/entries", NodeReply::json(201, R"({"id":9,"cache_synced":false})"));
    // A blank name is refused in a local profile, but here the node is left to judge it.
    EXPECT_EQ(create(" "), R"({"cache_synced":true,"id":9})");
    const NodeRequest post = last("POST");
    EXPECT_EQ(post.header("Authorization"), "Bearer t0");
    // The empty texts are sent as they are, while a missing source goes out as null.
    EXPECT_EQ(post.body, R"({"auth_source_resource_id":null,"expires_at":"","name":" ","note":"n","otp_secret":"",)"
                         R"("password":"pw","password_period_days":30,"username":" admin "})");
    EXPECT_EQ(cached_revision(), 5);
    EXPECT_EQ(reopened().contours.at("r1")->revision, 5);

    node.route("PUT", "/api/entries/9", NodeReply::json(200, R"({"id":9})"));
    EXPECT_EQ(update("2026-03-05T07:08:09+00:00"), R"({"cache_synced":true,"id":9})");
    const NodeRequest put = last("PUT");
    EXPECT_EQ(put.target, "/api/entries/9");
    EXPECT_EQ(put.body, R"({"auth_source_resource_id":3,"expected_updated_at":"2026-03-05T07:08:09+00:00",)"
                        R"("expires_at":"2030-01-01","name":"root","note":"","otp_secret":"OTP","password":"pw2",)"
                        R"("password_period_days":null,"username":"admin"})");
    // An update doesn't send the entry's resource. The search includes the value 5 because
    // "auth_source_resource_id" ends in the same letters.
    EXPECT_EQ(put.body.find("resource_id\":5"), std::string::npos);
    // A missing update time is sent as null and not refused here, so spotting a stale form is the
    // node's task.
    EXPECT_EQ(update(std::nullopt), R"({"cache_synced":true,"id":9})");
    EXPECT_NE(last("PUT").body.find(R"("expected_updated_at":null)"), std::string::npos);
}

TEST_F(RemoteEntryCommandsTest, DeleteAnswersSavedAndTheNodesErrorsAreTheCommandsText) {
    node.route("DELETE", "/api/entries/9", NodeReply::empty(204));
    // The 204 brings no body, so "saved" stands in for it.
    EXPECT_EQ(text(delete_entry(state, "r1", 9, limits)), R"({"cache_synced":true,"saved":true})");

    node.route("PUT", "/api/entries/9", NodeReply::json(409, R"({"error":"entry changed"})"));
    EXPECT_EQ(update("old"), "server returned 409: entry changed");
    // A body that isn't JSON is left out of the message, which names only the status.
    node.route("DELETE", "/api/entries/9", NodeReply::text(502, "<html>bad gateway</html>"));
    EXPECT_EQ(text(delete_entry(state, "r1", 9, limits)), "server returned HTTP 502 instead of JSON");
    // The two refused writes caused no refresh, as there was nothing new to fetch.
    EXPECT_EQ(node.count("GET", snapshot_path), 2u);  // the first sync and the refresh after the delete
}

TEST_F(RemoteEntryCommandsTest, ARefreshThatRunsOutOfTimeOnlyClearsCacheSynced) {
    node.route("POST", "/api/resources/5/entries", NodeReply::json(201, R"({"id":9})"));
    node.route("GET", snapshot_path, NodeReply::hanging());
    const auto usual = limits.contour_refresh;
    // Shortens only the refresh, so the write keeps its usual time and the hanging snapshot ends
    // after 300 ms.
    limits.contour_refresh = 300ms;
    EXPECT_EQ(create(), R"({"cache_synced":false,"id":9})");
    EXPECT_EQ(cached_revision(), 4);
    // Put back so that the next refreshes fail by their reply and not by the clock.
    limits.contour_refresh = usual;

    // A 304 brings no snapshot to store, so after a write it counts as a failed refresh just like
    // a 500.
    for (NodeReply failing : {NodeReply::json(500, R"({"error":"down"})"), NodeReply::empty(304)}) {
        node.route("GET", snapshot_path, failing);
        EXPECT_EQ(create(), R"({"cache_synced":false,"id":9})");
        EXPECT_EQ(cached_revision(), 4);
    }
}

TEST_F(RemoteEntryCommandsTest, ATokenRenewedDuringTheWriteIsStoredByAGoodRefreshOnly) {
    node.route("POST", login_path, NodeReply::json(200, R"({"token":"t2"})"));
    // The replies are used in turn: the 401 makes the client sign in and get "t2", and the
    // repeated POST then succeeds.
    node.script("POST", "/api/resources/5/entries",
                {NodeReply::json(401, R"({"error":"expired"})"), NodeReply::json(201, R"({"id":9})")});
    node.route("GET", snapshot_path, NodeReply::json(500, R"({"error":"down"})"));
    EXPECT_EQ(create(), R"({"cache_synced":false,"id":9})");
    // The write went through with "t2", but the token is stored together with the contour, and the
    // failed refresh brought none.
    EXPECT_EQ(stored("r1").token, "t0");

    // The stored token is still "t0", so the whole exchange happens again, this time with a good
    // snapshot.
    node.script("POST", "/api/resources/5/entries",
                {NodeReply::json(401, R"({"error":"expired"})"), NodeReply::json(201, R"({"id":9})")});
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_text(5)));
    EXPECT_EQ(create(), R"({"cache_synced":true,"id":9})");
    EXPECT_EQ(reopened().profiles.at(0).token, "t2");
    // The refresh already uses the renewed token; "t0" would have been refused once more.
    EXPECT_EQ(last("GET").header("Authorization"), "Bearer t2");
}

TEST_F(RemoteEntryCommandsTest, AProfileChangedOrRemovedDuringTheWriteGetsNoContour) {
    node.route("POST", "/api/resources/5/entries", [&](const NodeRequest&) {
        // Runs while the client waits for the reply, so the profile it began with no longer
        // matches the stored one when the refresh is due.
        stored_profile(*store(), "r1")->fingerprint = std::string(64, 'c');
        return NodeReply::json(201, R"({"id":9})");
    });
    EXPECT_EQ(create(), R"({"cache_synced":false,"id":9})");
    EXPECT_EQ(cached_revision(), 4);

    // The old pin has to return first, or the next write would fail in the handshake.
    stored_profile(*store(), "r1")->fingerprint = leaf.fingerprint();
    node.route("POST", "/api/resources/5/entries", [&](const NodeRequest&) {
        EXPECT_TRUE(remove_profile(state, "r1"));
        return NodeReply::json(201, R"({"id":9})");
    });
    EXPECT_EQ(create(), R"({"cache_synced":false,"id":9})");
    // The refresh must not create a contour again for a profile that is gone.
    EXPECT_TRUE(store()->data.contours.empty());
}

TEST_F(RemoteEntryCommandsTest, ASessionNeedsASavedTokenAndWithoutAPasswordCannotSignInAgain) {
    store_remote("r2", std::nullopt);
    EXPECT_EQ(text(delete_entry(state, "r2", 9, limits)),
              "нет сохранённой сессии — удалите контур и подключите заново");

    // Has a token but no password, so the 401 can't be answered with a sign-in and reaches the
    // user as it is.
    store_remote("r3", "t0", std::nullopt);
    node.route("DELETE", "/api/entries/9", NodeReply::json(401, R"({"error":"expired"})"));
    EXPECT_EQ(text(delete_entry(state, "r3", 9, limits)), "server returned 401: expired");
    EXPECT_EQ(node.count("POST", login_path), 0u);
}

}  // namespace
}  // namespace quorvane
