/*
 * Runs the site, authenticator and generated-password commands against a scripted node and
 * compares their JSON answers or error texts word for word. The fixture first fills the vault with
 * a remote profile and its contour, so a test can choose between a node that answers, one that is
 * stopped and one that hangs. Reads go to the node and use the contour when the node cannot be
 * reached, while changes go to the node first and then refresh the contour. Replies must be routed
 * before the command runs, and a later route for the same method and path replaces the earlier
 * one.
 */
#include <gtest/gtest.h>

#include "commands/authenticator_cmds.hpp"
#include "commands/generated_password_cmds.hpp"
#include "commands/profile_cmds.hpp"
#include "commands/site_cmds.hpp"
#include "support/node_fixture.hpp"

namespace quorvane {
namespace {

using namespace test;
using json::JsonValue;

// An empty page whose format string is the one save_authenticator accepts. The command reads this
// list before it posts, so the saving and deleting tests route it first.
constexpr const char* totp_page = R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha1-6-30"})";

// A remote profile "r1" whose cached contour holds 250 personal sites and one authenticator.
class PersonalCommandsTest : public NodeFixture {
protected:
    // The guard holds the store lock until the constructor returns, so the test bodies can lock
    // the store again.
    PersonalCommandsTest() {
        store_remote("r1");
        auto guard = store();
        // Revision 4 is the starting point for the tests; a successful refresh from the fixture's
        // node moves it to 5.
        Contour contour;
        contour.revision = 4;
        for (int i = 1; i <= 250; ++i) {
            // Appended, not joined with `"…" + std::to_string(i)`, whose insert GCC 12 (-O3) misreads as an
            // overlapping copy.
            const std::string number = std::to_string(i);
            std::string url = "https://s";
            url += number;
            std::string title = "u";
            title += number;
            contour.snapshot.sites.push_back(CachedSite{Site{i, url, title, "c", "u"}, "pw"});
        }
        // Id 3 is the record that the deletion test removes. Its secret has to be valid base32,
        // because list_authenticator_codes fails as a whole on a secret it cannot decode.
        contour.snapshot.authenticators.push_back(
            CachedAuthenticator{Authenticator{3, "https://a", "A", "c", "u"}, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"});
        guard->data.contours["r1"] = contour;
        // Saving puts the contour into the vault file too, which vault_bytes() and reopened() rely
        // on. EXPECT is used because ASSERT macros return from the function and do not compile in
        // a constructor.
        EXPECT_TRUE(save_vault_file(*guard));
    }
    SiteLimits site_limits() { return {.session = limits}; }
    std::int64_t revision() { return store()->data.contours.at("r1")->revision; }
    std::string local_profile() { return create_local_profile(state, "Мой").value().at("id").get<std::string>(); }
};

TEST_F(PersonalCommandsTest, OfflineTheSiteListIsTheCacheWithoutPasswords) {
    node.stop();
    // A page holds at most 200 sites, so the 250 cached ones split into 200 from offset 0 and 50
    // from offset 200. Offset 300 lies past the end and gives an empty page, not an error, with
    // the total still 250.
    for (auto [offset, count] : {std::pair{0u, 200u}, {200u, 50u}, {300u, 0u}}) {
        auto page = list_sites(state, "r1", offset, site_limits());
        ASSERT_TRUE(page) << page.error();
        EXPECT_EQ(page->at("sites").size(), count);
        EXPECT_EQ(page->at("total"), 250);
        EXPECT_EQ(page->at("cached"), true);
        // A page served from the cache is marked as cached and not writable, since a change needs
        // the node.
        EXPECT_EQ(page->at("can_write"), false);
        // Searches the whole serialized page, so a password field at any depth would be found.
        EXPECT_EQ(page->dump().find("password"), std::string::npos);
    }
    // The password is handed out by this separate call for one site, here from the cache because
    // the node is stopped.
    EXPECT_EQ(text(site_credentials(state, "r1", 7, site_limits())), R"({"password":"pw","username":"u7"})");
    EXPECT_EQ(text(site_credentials(state, "r1", 999, site_limits())), "Сайт не найден");
}

TEST_F(PersonalCommandsTest, AnErrorStatusIsItsTextAndTheCacheIsNotUsed) {
    // The node was reached and refused, so its answer counts although the cache could have
    // supplied the page. Falling back here would show sites the node has just forbidden.
    node.route("GET", "/api/sites", NodeReply::json(403, R"({"error":"forbidden"})"));
    EXPECT_EQ(text(list_sites(state, "r1", 0, site_limits())), "server returned 403: forbidden");
    // A well-formed page with status 200 is still refused when its scope is "team", so sites of
    // another scope are not shown as personal ones.
    node.route("GET", "/api/sites",
               NodeReply::json(200, R"({"sites":[],"total":0,"can_write":true,"can_transfer":true,"scope":"team"})"));
    EXPECT_EQ(text(list_sites(state, "r1", 0, site_limits())),
              "invalid server response: Server does not support personal sites");
    node.route("GET", "/api/sites/7/credentials", NodeReply::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(text(site_credentials(state, "r1", 7, site_limits())), "server returned 500: boom");
}

TEST_F(PersonalCommandsTest, ChangesGoToTheNodeAsSentThenRefreshTheContour) {
    node.route("PUT", "/api/sites/7",
               NodeReply::json(200, R"({"id":7,"url":"u","username":"n","created_at":"c","updated_at":"t"})"));
    EXPECT_EQ(text(update_site(state, "r1", 7, EditSite{"u", "n", std::nullopt, "t"}, site_limits())),
              R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(node.requests().back().method, "GET");  // the refresh
    // The request list is copied once, so that begin() and end() belong to the same container. The
    // search finds the first PUT, which has the refresh GET behind it.
    auto put = node.requests();
    auto it = std::find_if(put.begin(), put.end(), [](const NodeRequest& r) { return r.method == "PUT"; });
    // A missing password is sent as an explicit null and not left out of the body. The keys come
    // out in alphabetical order.
    EXPECT_EQ(it->body, R"({"password":null,"updated_at":"t","url":"u","username":"n"})");
    EXPECT_EQ(text(update_site(state, "r1", 7, EditSite{"u", "n", "pw", "t"}, site_limits())),
              R"({"cache_synced":true,"saved":true})");
    // The last request is the refresh GET, so the one before it is the second PUT.
    EXPECT_EQ(node.requests()[node.requests().size() - 2].body,
              R"({"password":"pw","updated_at":"t","url":"u","username":"n"})");

    node.route("POST", "/api/sites/7/transfer", NodeReply::json(200, "{}"));
    EXPECT_EQ(text(transfer_site(state, "r1", 7, TransferSite{2, "R", "t"}, site_limits())),
              R"({"cache_synced":true,"saved":true})");
    // A 204 reply without a body counts as success, just like the JSON replies above.
    node.route("DELETE", "/api/sites/7", NodeReply::empty(204));
    EXPECT_EQ(text(delete_site(state, "r1", 7, site_limits())), R"({"cache_synced":true,"saved":true})");
}

TEST_F(PersonalCommandsTest, AnOfflineChangeFailsWithTheNetworkTextAndChangesNothing) {
    // Taken before the command runs, so the comparison at the end shows that the failed change did
    // not rewrite the vault file, not even with equal records.
    const Bytes file = vault_bytes();
    node.stop();
    auto updated = update_site(state, "r1", 7, EditSite{"u", "n", "pw", "t"}, site_limits());
    ASSERT_FALSE(updated);
    // Only the prefix is compared, because the rest of the text describes the particular
    // connection failure.
    EXPECT_TRUE(updated.error().starts_with("network error: ")) << updated.error();
    EXPECT_EQ(vault_bytes(), file);
}

// A local profile has no node behind it, so each command must refuse before it sends anything. The
// empty request list at the end proves that, where the error text alone would not.
TEST_F(PersonalCommandsTest, SitesAuthenticatorsAndGeneratedPasswordsNeedAServerNode) {
    const std::string local = local_profile();
    EXPECT_EQ(text(list_sites(state, local, 0, site_limits())), "Нужен серверный узел");
    EXPECT_EQ(text(delete_site(state, local, 1, site_limits())), "Нужен серверный узел");
    EXPECT_EQ(text(save_authenticator(state, local, {"u", "n", "K"}, site_limits())), "Нужен серверный узел");
    EXPECT_EQ(text(save_generated_passwords(state, local, {"a"}, std::nullopt, {.session = limits})),
              "Нужен серверный узел");
    EXPECT_EQ(text(delete_generated_password(state, local, 1, {.session = limits})), "Нужен серверный узел");
    EXPECT_TRUE(node.requests().empty());
}

TEST_F(PersonalCommandsTest, AnotherCodeFormatIsRefusedBeforeAnythingIsCreated) {
    // The format differs from the accepted one in hash and digit count. The check has to come
    // before the POST, otherwise the node would already hold a record when the command reports
    // failure.
    node.route(
        "GET", "/api/authenticators",
        NodeReply::json(200, R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha256-8-30"})"));
    EXPECT_EQ(text(save_authenticator(state, "r1", {"u", "n", "K"}, site_limits())),
              "Обновите API узла: личные коды 2FA пока недоступны.");
    EXPECT_EQ(node.count("POST", "/api/authenticators"), 0u);
}

TEST_F(PersonalCommandsTest, SavingAnAuthenticatorAnswersTheNodesRecordAndAConflictItsText) {
    node.route("GET", "/api/authenticators", NodeReply::json(200, totp_page));
    node.route("POST", "/api/authenticators",
               NodeReply::json(201, R"({"id":8,"url":"u","name":"n","created_at":"c","updated_at":"d"})"));
    EXPECT_EQ(
        text(save_authenticator(state, "r1", {"u", "n", "K"}, site_limits())),
        R"({"cache_synced":true,"record":{"created_at":"c","id":8,"name":"n","updated_at":"d","url":"u"},"saved":true})");
    // Status 409 gets its own message in place of the usual "server returned 409: exists".
    node.route("POST", "/api/authenticators", NodeReply::json(409, R"({"error":"exists"})"));
    EXPECT_EQ(text(save_authenticator(state, "r1", {"u", "n", "K"}, site_limits())),
              "Такой код уже существует с другим ключом. Используйте другое название.");
}

TEST_F(PersonalCommandsTest, DeletingAnAuthenticatorDropsItsCachedCopy) {
    node.route("GET", "/api/authenticators", NodeReply::json(200, totp_page));
    node.route("DELETE", "/api/authenticators/3", NodeReply::empty(204));
    node.route("DELETE", "/api/authenticators/77", NodeReply::empty(204));
    // The DELETE is answered but the snapshot request hangs, so the refresh has to give up at its
    // own limit, set to 100 ms below. The answer then has deleted true and cache_synced false.
    node.route("GET", snapshot_path, NodeReply::hanging());
    SiteLimits quick = site_limits();
    quick.session.contour_refresh = std::chrono::milliseconds(100);  // a node that never answers
    EXPECT_EQ(text(delete_authenticator(state, "r1", 3, quick)),
              R"({"cache_removed":true,"cache_synced":false,"deleted":true})");
    // Since the refresh brought nothing, the empty list on disk shows that the command itself
    // removed the record from the contour and saved it.
    EXPECT_TRUE(reopened().contours.at("r1")->snapshot.authenticators.empty());
    // Id 77 was not in the cache. cache_removed is still true, because it says that the cached
    // contour no longer holds the record, not that one was found.
    EXPECT_EQ(text(delete_authenticator(state, "r1", 77, quick)),
              R"({"cache_removed":true,"cache_synced":false,"deleted":true})");
    // Without a contour there is no cache to clean, so cache_removed turns false, yet the deletion
    // on the node is still reported as done.
    store()->data.contours.erase("r1");
    EXPECT_EQ(text(delete_authenticator(state, "r1", 77, quick)),
              R"({"cache_removed":false,"cache_synced":false,"deleted":true})");
}

TEST_F(PersonalCommandsTest, CodesAreValidToTheEndOfTheirStepAndOneBadSecretFailsEveryProfile) {
    using namespace std::chrono;
    *now = Timestamp(sys_seconds(seconds(59 - 39)) + seconds(30 * 1000));  // 20 s past a step
    auto codes = list_authenticator_codes(state, "r1");
    ASSERT_TRUE(codes) << codes.error();
    const std::uint64_t second = 30 * 1000 + 20;
    EXPECT_EQ(codes->at("now"), second);
    ASSERT_EQ(codes->at("records").size(), 1u);
    EXPECT_EQ(codes->at("records")[0].at("valid_until"), second + 10);
    EXPECT_EQ(codes->at("records")[0].at("profile_id"), "r1");
    EXPECT_EQ(text(list_authenticator_codes(state, "ghost")), "Узел не найден");

    const std::string local = local_profile();
    EXPECT_EQ(text(list_authenticator_codes(state, local)), R"({"now":30020,"records":[]})");
    // The bad secret belongs to r1, but the request below asks for the local profile and fails all
    // the same: secrets are checked across every contour, not just the requested one.
    store()->data.contours.at("r1").edit().snapshot.authenticators[0].secret = "not base32!";
    EXPECT_EQ(text(list_authenticator_codes(state, local)),
              "Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.");
    *now = Timestamp(sys_seconds(seconds(-5)));
    EXPECT_EQ(text(list_authenticator_codes(state, local)), "Проверьте системное время");
}

TEST_F(PersonalCommandsTest, GeneratedPasswordsAreSavedWithANullCommentAndRefreshTheContour) {
    node.route("POST", "/api/generated-passwords", NodeReply::json(201, "[]"));
    EXPECT_EQ(text(save_generated_passwords(state, "r1", {"a", "b"}, std::nullopt, {.session = limits})),
              R"({"cache_synced":true,"saved":true})");
    auto requests = node.requests();
    auto post = std::find_if(requests.begin(), requests.end(), [](const NodeRequest& r) {
        return r.method == "POST" && r.target == "/api/generated-passwords";
    });
    ASSERT_NE(post, requests.end());
    EXPECT_EQ(post->body, R"({"comment":null,"passwords":["a","b"]})");
    // The refresh replaced the cached contour of revision 4 with the node's revision 5.
    EXPECT_EQ(revision(), 5);
    node.route("DELETE", "/api/generated-passwords/9", NodeReply::json(404, R"({"error":"not found"})"));
    EXPECT_EQ(text(delete_generated_password(state, "r1", 9, {.session = limits})), "server returned 404: not found");
    EXPECT_EQ(text(delete_generated_password(state, "ghost", 9, {.session = limits})), "profile ghost not found");
}

}  // namespace
}  // namespace quorvane
