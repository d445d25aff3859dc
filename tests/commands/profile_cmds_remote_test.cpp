/*
 * Follows a remote profile through its life against a scripted node: signing in and pinning the
 * certificate, syncing the contour, signing in again, and the session that these steps build on.
 * The commands release the store lock while they wait for the node, so the profile may change or
 * vanish meanwhile. Several tests provoke this by changing the store from inside a route handler,
 * which runs in the middle of the command. Afterwards the command has to look the profile up again
 * and write only what it owns.
 */
#include "commands/profile_cmds.hpp"

#include "commands/certificate_trust_cmds.hpp"
#include "commands/entry_cmds.hpp"
#include "store/remote_session.hpp"

#include <gtest/gtest.h>

#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;

class RemoteProfileCommandsTest : public NodeFixture {
protected:
    // Signs in and returns the new profile's id. It throws on failure because ASSERT macros need a
    // function returning void; the exception fails the calling test.
    std::string add(std::optional<std::string> name = std::nullopt) {
        auto summary = add_profile(state, node.url(), "ann@corp", "pw", name, limits);
        if (!summary) throw std::runtime_error(summary.error());
        return summary->at("id").get<std::string>();
    }
};

TEST_F(RemoteProfileCommandsTest, AddProfilePinsTheNodeAndKeepsTheTokenInTheVaultOnly) {
    auto summary = add_profile(state, node.url(), "ann@corp", "pw", std::string("  Узел  "), limits);
    ASSERT_TRUE(summary) << summary.error();
    const std::string id = summary->at("id").get<std::string>();
    EXPECT_EQ(id.size(), 16u);
    // The pin is the fingerprint of the certificate the node presented, written as 64 lowercase
    // hex digits. Later comparisons are between plain strings, so the letter case matters.
    const std::string fingerprint = summary->at("fingerprint").get<std::string>();
    EXPECT_EQ(fingerprint, leaf.fingerprint());
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(summary->dump(), R"({"fingerprint":")" + fingerprint + R"(","id":")" + id +
                                   R"(","kind":"remote","name":"Узел","server_url":")" + node.url() +
                                   R"(","username":"ann"})");

    const VaultData reopened_data = reopened();
    ASSERT_EQ(reopened_data.profiles.size(), 1u);
    // The token and password are in the vault file but not in the summary, whose complete text is
    // compared above.
    EXPECT_EQ(reopened_data.profiles[0].token, "t1");
    EXPECT_EQ(reopened_data.profiles[0].password, "pw");
    // Adding a profile only signs in; the contour comes with the first sync.
    EXPECT_TRUE(reopened_data.contours.empty());
    // The node receives the login name as typed, "ann@corp", while the profile above keeps "ann".
    EXPECT_EQ(node.requests().at(0).body, R"({"password":"pw","username":"ann@corp"})");

    // Both a missing name and one of blanks fall back to the server address. Adding the same node
    // again gives a separate profile with its own id.
    for (std::optional<std::string> blank : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
        auto unnamed = add_profile(state, node.url(), "ann", "pw", blank, limits);
        ASSERT_TRUE(unnamed);
        EXPECT_EQ(unnamed->at("name"), node.url());
        EXPECT_NE(unnamed->at("id"), id);
    }
}

TEST_F(RemoteProfileCommandsTest, AddProfileSignsInBeforeItFindsTheVaultLocked) {
    lock_vault_store(*store());
    EXPECT_EQ(text(add_profile(state, node.url(), "ann", "pw", std::nullopt, limits)), "vault is locked");
    // The sign-in was sent although the vault was locked, so the lock is noticed only when the
    // profile is to be stored.
    EXPECT_EQ(node.count("POST", login_path), 1u);
    EXPECT_TRUE(reopened().profiles.empty());

    // The vault is still locked, but a refused sign-in ends the command first and its text wins.
    node.route("POST", login_path, NodeReply::json(401, R"({"error":"bad credentials"})"));
    EXPECT_EQ(text(add_profile(state, node.url(), "ann", "x", std::nullopt, limits)),
              "server returned 401: bad credentials");
}

TEST_F(RemoteProfileCommandsTest, SyncTwiceFetchesThenAsksWithTheRevisionAndOnlyTheCheckTimeMoves) {
    // Acts like a node at revision 5: a request that already names this revision gets 304 without
    // a body, any other gets the full snapshot.
    node.route("GET", snapshot_path, [](const NodeRequest& request) {
        if (request.header("If-None-Match") == R"(W/"5")") return NodeReply::empty(304);
        return NodeReply::json(200, snapshot_text(5));
    });
    const std::string id = add();
    EXPECT_EQ(text(sync_profile(state, id, limits)), R"({"changed":true,"revision":5})");
    const Contour first = store()->data.contours.at(id);
    EXPECT_EQ(first.fingerprint, leaf.fingerprint());
    EXPECT_EQ(first.snapshot.resources.size(), 1u);

    *now += 90s;
    EXPECT_EQ(text(sync_profile(state, id, limits)), R"({"changed":false,"revision":5})");
    auto requests = node.requests();
    // One sign-in and two syncs make three requests. The first sync has no contour and so sends no
    // revision; the second sends the stored one.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].header("If-None-Match"), std::nullopt);
    EXPECT_EQ(requests[2].header("If-None-Match"), R"(W/"5")");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer t1");

    Contour second = reopened().contours.at(id);
    EXPECT_EQ(second.checked_at, "2026-03-05T07:09:39+00:00");
    // With the check time made equal, the comparison covers all remaining fields and shows that a
    // 304 changes nothing else in the contour.
    second.checked_at = first.checked_at;
    EXPECT_EQ(second, first);
}

TEST_F(RemoteProfileCommandsTest, SyncAnswersTheFrameTextsWithoutAskingTheNode) {
    EXPECT_EQ(text(sync_profile(state, "zz", limits)), "profile zz not found");
    // A profile without a token cannot form a session, so sync answers with advice to connect
    // again and does not contact the node.
    store_remote("r1", std::nullopt);
    EXPECT_EQ(text(sync_profile(state, "r1", limits)), "нет сохранённой сессии — удалите контур и подключите заново");
    EXPECT_TRUE(node.requests().empty());

    auto local = create_local_profile(state, "Мой");
    ASSERT_TRUE(local);
    // A local contour has nothing to fetch. Sync reports its current revision as unchanged, and
    // the request list stays empty.
    EXPECT_EQ(text(sync_profile(state, local->at("id").get<std::string>(), limits)),
              R"({"changed":false,"revision":1})");
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(RemoteProfileCommandsTest, AProfileRemovedDuringTheDownloadGetsNoContourBack) {
    const std::string id = add();
    // The profile disappears after the request was sent and before the snapshot arrives. Storing
    // the download without another lookup would leave a contour that belongs to no profile.
    node.route("GET", snapshot_path, [&](const NodeRequest&) {
        EXPECT_TRUE(remove_profile(state, id));  // the store lock is free while the node is asked
        return NodeReply::json(200, snapshot_text(6));
    });
    EXPECT_EQ(text(sync_profile(state, id, limits)), "profile " + id + " not found");
    EXPECT_TRUE(store()->data.contours.empty());
    EXPECT_TRUE(reopened().contours.empty());
}

TEST_F(RemoteProfileCommandsTest, ATokenStoredByASignInDuringTheSyncIsKept) {
    const std::string id = add();
    ASSERT_TRUE(sync_profile(state, id, limits));
    // The running sync started with the older token. If it wrote its own copy back at the end, it
    // would undo the sign-in that stored t9 meanwhile.
    node.route("GET", snapshot_path, [&](const NodeRequest&) {
        stored_profile(*store(), id)->token = "t9";
        return NodeReply::empty(304);
    });
    EXPECT_EQ(text(sync_profile(state, id, limits)), R"({"changed":false,"revision":5})");
    // The handler changed the token in memory only, so finding it in the file shows that the sync
    // saved the store as it stood after the reply.
    EXPECT_EQ(reopened().profiles.at(0).token, "t9");
}

TEST_F(RemoteProfileCommandsTest, ReauthStoresTheNewTokenAndPasswordAndKeepsAPinConfirmedMeanwhile) {
    const std::string id = add(std::string("Узел"));
    ASSERT_TRUE(rename_profile(state, id, "Новое"));
    node.route("POST", login_path, [&](const NodeRequest&) {
        // The pin changes while the sign-in is under way. Reauth may write only the token and
        // password; storing the whole profile as read at the start would bring the old pin back.
        stored_profile(*store(), id)->fingerprint = std::string(64, 'c');  // confirmed while signing in
        return NodeReply::json(200, R"({"token":"t2","user":{"username":"someone-else"}})");
    });
    auto summary = reauth_profile(state, id, "new-pw", limits);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->at("name"), "Новое");
    // The user name in the node's reply is ignored, and the stored "ann" is kept and also sent in
    // the request.
    EXPECT_EQ(summary->at("username"), "ann");
    EXPECT_EQ(summary->at("fingerprint"), std::string(64, 'c'));
    const Profile profile = reopened().profiles.at(0);
    EXPECT_EQ(profile.token, "t2");
    EXPECT_EQ(profile.password, "new-pw");
    EXPECT_EQ(profile.fingerprint, std::string(64, 'c'));
    EXPECT_EQ(node.requests().back().body, R"({"password":"new-pw","username":"ann"})");

    EXPECT_EQ(text(reauth_profile(state, "zz", "x", limits)), "profile zz not found");
    // Restores the pin to the node's own certificate, so that the next sign-in can reach the
    // handler which removes the profile.
    stored_profile(*store(), id)->fingerprint = leaf.fingerprint();
    node.route("POST", login_path, [&](const NodeRequest&) {
        EXPECT_TRUE(remove_profile(state, id));
        return NodeReply::json(200, R"({"token":"t3"})");
    });
    // The sign-in succeeded, but there is no profile left to take the token, and the command must
    // not create it anew.
    EXPECT_EQ(text(reauth_profile(state, id, "x", limits)), "profile " + id + " not found");
    EXPECT_TRUE(reopened().profiles.empty());
}

TEST_F(RemoteProfileCommandsTest, ReauthOfALocalProfileFailsAtTheSignIn) {
    auto local = create_local_profile(state, "Мой");
    ASSERT_TRUE(local);
    auto answer = reauth_profile(state, local->at("id").get<std::string>(), "pw", limits);
    ASSERT_FALSE(answer);
    // A local profile has an empty server address, so the login address is just the path
    // "/api/auth/login", which cannot form a request.
    EXPECT_EQ(answer.error(),
              "network error: cannot build request (/api/auth/login); причина: relative URL without a base");
}

TEST_F(RemoteProfileCommandsTest, AfterAHolderFailedInsideEveryCommandAnswersBusy) {
    const std::string id = add();
    // The profile is added first, so the id used below is a real one and the busy answer cannot
    // stem from an unknown profile. The poisoned state stays, and each later command meets it.
    poison_store_lock();
    const std::string busy = "vault is busy: poisoned lock: another task failed inside";
    EXPECT_EQ(text(add_profile(state, node.url(), "ann", "pw", std::nullopt, limits)), busy);
    EXPECT_EQ(text(sync_profile(state, id, limits)), busy);
    EXPECT_EQ(text(reauth_profile(state, id, "pw", limits)), busy);
    EXPECT_EQ(text(get_tree(state, id)), busy);
    EXPECT_EQ(
        text(save_entry(state, id, 5, std::nullopt, std::nullopt, {.account = {.name = "a", .username = "b"}}, limits)),
        busy);
    EXPECT_EQ(text(delete_entry(state, id, 1, limits)), busy);
    EXPECT_EQ(text(inspect_profile_certificate(state, id)), busy);
    EXPECT_EQ(text(confirm_profile_certificate(state, id, node.url(), leaf.fingerprint(), leaf.fingerprint())), busy);
    EXPECT_EQ(text(create_local_profile(state, "Мой")), busy);
    EXPECT_EQ(text(remove_profile(state, id)), busy);
}

TEST_F(RemoteProfileCommandsTest, ALocalProfileHasNoSessionAndAPasswordlessOneCannotSignInAgain) {
    auto local = create_local_profile(state, "Мой");
    ASSERT_TRUE(local);
    // The third argument is the password: this profile has a token but nothing to sign in with
    // again.
    store_remote("r1", "t0", std::nullopt);
    // session_for_profile works on a store that its caller has already locked, so one guard serves
    // all the calls below. It is taken after create_local_profile, which locks the store itself.
    auto guard = store();
    auto none = session_for_profile(*guard, local->at("id").get<std::string>());
    EXPECT_EQ(none.error(), "нет сохранённой сессии — удалите контур и подключите заново");
    auto session = session_for_profile(*guard, "r1");
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(current_token(*session), "t0");
    EXPECT_EQ(session_pinned_fingerprint(*session), leaf.fingerprint());
    // A missing password does not prevent a session. The session just carries no credentials, so
    // it can use its token but cannot obtain a new one.
    EXPECT_FALSE(session->credentials);
    EXPECT_EQ(session_for_profile(*guard, "zz").error(), "profile zz not found");
    lock_vault_store(*guard);
    // The same unknown id gave "not found" a moment ago; once the vault is locked, that is
    // reported before any lookup.
    EXPECT_EQ(session_for_profile(*guard, "zz").error(), "vault is locked");
}

}  // namespace
}  // namespace quorvane
