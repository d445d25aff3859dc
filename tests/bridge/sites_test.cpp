// Personal sites over loopback: the targets from the real vault, and a save on the HTTPS test node with
// its capability probe, the profile check between the calls, the texts for each failure and the refresh.

#include "bridge/sites.hpp"

#include <gtest/gtest.h>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "support/bridge_harness.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {
namespace {

// The node's own paths; the bridge's routes, which the tests call, begin with /api/v1.
const std::string sites_path = "/api/sites";
const std::string snapshot_path = "/api/sync/snapshot";
// The probe reply that lets a save go on to its POST. The list may be empty: the tests that save
// rely on the scope and rights given beside it.
constexpr std::string_view personal_page =
    R"({"sites":[],"total":0,"can_write":true,"can_transfer":false,"scope":"personal"})";
// Carries a password and an unknown member on purpose, so a reply that copied the node's object
// whole would differ from the expected five members.
constexpr std::string_view node_site =
    R"({"id":7,"url":"https://a.example","username":"ann","created_at":"c","updated_at":"u","password":"pw","extra":1})";

std::string error_body(std::string_view text) { return R"({"error":")" + std::string(text) + R"("})"; }

// The order of the members matters: the node is built from the certificate, and the bridge,
// declared last, is destroyed first, while the node it talks to still exists.
class SitesTest : public ::testing::Test {
protected:
    // Until this is called the vault is locked. The "node" profile goes in first, and a test that
    // edits the front profile depends on that.
    void seed(bool with_remote = true) {
        VaultData vault;
        vault.sharing_cache_migrated = true;
        if (with_remote) {
            vault.profiles.push_back(
                Profile{"node", "Node", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote});
        }
        // Stands between the two remote profiles, so the target list has to skip an entry in the
        // middle and keep the order of the others.
        vault.profiles.push_back(
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        if (with_remote) {
            // Has none of the optional values "node" carries, so it is listed as a target but a
            // save through it is refused.
            vault.profiles.push_back(Profile{"bare", "Bare", "https://b.example", "bob", std::nullopt, std::nullopt,
                                             std::nullopt, ProfileKind::remote});
            // Starts empty, so a site found here after a save can only have come from the refresh.
            vault.contours["node"] = Contour{};
        }
        bridge.seed(vault);
    }

    // The spaces around the URL and password show whether the bridge trims them. The profile id is
    // pasted into the JSON unescaped, so pass plain ids only.
    RawReply save(std::string_view profile = "node") {
        return bridge.post("/api/v1/sites", R"({"profile_id":")" + std::string(profile) +
                                                R"(","url":" https://a.example ","username":"ann","password":" pw "})");
    }

    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    BridgeHarness bridge;
};

TEST_F(SitesTest, TargetsAreTheRemoteProfilesFromTheVaultAlone) {
    // Must come before the first seed, while the vault is still locked.
    EXPECT_EQ(bridge.get("/api/v1/site-targets").status, 423u);
    seed(false);
    EXPECT_EQ(bridge.get("/api/v1/site-targets").body, R"({"targets":[]})");
    seed(true);
    auto reply = bridge.get("/api/v1/site-targets");
    EXPECT_EQ(reply.status, 200u);
    // The whole body is compared, so a session value or password added to a target would fail
    // here.
    EXPECT_EQ(reply.body, R"({"targets":[{"id":"node","name":"Node","scope":"personal","server_url":")" + node.url() +
                              R"(","username":"ada"},{"id":"bare","name":"Bare","scope":"personal","server_url":)"
                              R"("https://b.example","username":"bob"}]})");
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(SitesTest, ASavedSiteIsSentUnchangedAndEchoedWithItsFiveMembers) {
    seed();
    node.route("GET", sites_path, NodeReply::json(200, std::string(personal_page)));
    node.route("POST", sites_path, NodeReply::json(201, std::string(node_site)));
    Snapshot snapshot;
    snapshot.revision = 4;
    // The password is set once the site is made: GCC 12 (-O3) takes the site's strings for uninitialized where a
    // later member's construction could throw.
    CachedSite site{{7, "https://a.example", "ann", "c", "u"}};
    site.password = "pw";
    snapshot.sites.push_back(site);
    // The refresh after the POST reads this snapshot, and its one site replaces the empty cached
    // contour.
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(snapshot)));
    auto reply = save();
    EXPECT_EQ(reply.status, 200u);
    // The node answered 201 with seven members; the bridge answers 200 with five, leaving out the
    // password and the unknown one.
    EXPECT_EQ(reply.body, R"({"cache_synced":true,"saved":true,"site":{"created_at":"c","id":7,"updated_at":"u",)"
                          R"("url":"https://a.example","username":"ann"}})");
    auto requests = node.requests();
    // The probe, the POST and the snapshot, in that order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/api/sites?limit=200&offset=0");
    // The profile id stays with the bridge, and the spaces typed around the URL and password reach
    // the node.
    EXPECT_EQ(requests[1].body, R"({"password":" pw ","url":" https://a.example ","username":"ann"})");
    auto guard = bridge.store()->lock();
    EXPECT_EQ((**guard).data.contours.at("node")->snapshot.sites.size(), 1u);
}

TEST_F(SitesTest, ARefusedSessionIsABadRequestWithItsText) {
    // Runs before the seed, so the locked vault is what refuses the save.
    EXPECT_EQ(save().body, error_body("Разблокируйте Desktop"));
    seed();
    const std::pair<const char*, const char*> cases[] = {
        {"nowhere", "Узел не найден"}, {"local", "Нужен серверный узел"}, {"bare", "Подключите узел заново"}};
    for (const auto& [profile, text] : cases) {
        SCOPED_TRACE(profile);
        auto reply = save(profile);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body(text));
    }
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(SitesTest, ANodeWithoutPersonalSitesGetsNoPost) {
    seed();
    // One page is an object with another scope, the other is not an object at all; both get the
    // text about updating the server.
    for (const std::string& page : {std::string(R"({"sites":[],"total":0,"scope":"shared"})"), std::string("[]")}) {
        SCOPED_TRACE(page);
        node.route("GET", sites_path, NodeReply::json(200, page));
        auto reply = save();
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body("Обновите сервер: личные Сайты недоступны."));
    }
    EXPECT_EQ(node.count("POST", sites_path), 0u);
}

TEST_F(SitesTest, AFailedSaveAnswersTheSitesTextForItsStatus) {
    seed();
    node.route("GET", sites_path, NodeReply::json(200, std::string(personal_page)));
    // Refuses a new login too, so the 401 case ends in the access text even if the bridge tries
    // the stored password.
    node.route("POST", "/api/auth/login", NodeReply::json(401, R"({"error":"no"})"));
    // A 200 that is not JSON and a dropped connection share the text of the 500, which asks the
    // user to look at the list before retrying, since the node may have stored the site. A JSON
    // object whose id is a string counts as an outdated server instead.
    const std::pair<NodeReply, const char*> cases[] = {
        {NodeReply::json(400, R"({"error":"bad url"})"), "Проверьте URL, логин и пароль."},
        {NodeReply::json(401, R"({"error":"expired"})"), "Нет доступа. Проверьте подключение узла в Desktop."},
        {NodeReply::json(403, R"({"error":"no"})"), "Нет доступа. Проверьте подключение узла в Desktop."},
        {NodeReply::json(409, R"({"error":"dup"})"),
         "Этот логин уже сохранён с другим паролем. Измените его в разделе Сайты."},
        {NodeReply::json(500, R"({"error":"boom"})"),
         "Узел недоступен. Проверьте список Сайты перед повторной попыткой."},
        {NodeReply::text(200, "<html>"), "Узел недоступен. Проверьте список Сайты перед повторной попыткой."},
        {NodeReply::dropping(), "Узел недоступен. Проверьте список Сайты перед повторной попыткой."},
        {NodeReply::json(200, R"({"id":"7"})"), "Обновите сервер: личные Сайты недоступны."},
    };
    for (const auto& [node_reply, text] : cases) {
        SCOPED_TRACE(text);
        node.route("POST", sites_path, node_reply);
        auto reply = save();
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body(text));
    }
    // The cache is not refreshed after a failed save.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
}

TEST_F(SitesTest, AProfileChangedAfterTheProbeSendsNoSite) {
    seed();
    // The handler runs while the bridge waits for the probe's reply, so the username changes after
    // the session was picked and before the POST. It takes the store's lock, so a bridge that held
    // that lock across the call would hang here.
    node.route("GET", sites_path, [&](const NodeRequest&) {
        auto guard = bridge.store()->lock();
        (**guard).data.profiles.front().username = "eve";
        return NodeReply::json(200, std::string(personal_page));
    });
    auto reply = save();
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, error_body("Профиль изменился; повторите выбор узла"));
    EXPECT_EQ(node.count("POST", sites_path), 0u);
}

TEST_F(SitesTest, AFailedRefreshLeavesTheSiteSavedAndTheCacheUnsynced) {
    seed();
    node.route("GET", sites_path, NodeReply::json(200, std::string(personal_page)));
    node.route("POST", sites_path, NodeReply::json(200, std::string(node_site)));
    // Fails only the last of the three calls, when the node has already accepted the site.
    node.route("GET", snapshot_path, NodeReply::json(503, R"({"error":"later"})"));
    auto reply = save();
    EXPECT_EQ(reply.status, 200u);
    // Still a 200 with the site in it: a failed refresh shows only in the cache_synced flag.
    EXPECT_TRUE(reply.body.starts_with(R"({"cache_synced":false,"saved":true,"site":{)")) << reply.body;
}

TEST_F(SitesTest, BodiesAreReadAsObjectsWithinTheirLimit) {
    seed();
    // Valid JSON with the right number of values, refused for its shape.
    auto array = bridge.post("/api/v1/sites", R"(["node","u","n","p"])");
    EXPECT_EQ(array.status, 422u);
    // Exactly 131072 bytes, the largest body still read, so the refusal comes from parsing. One
    // byte more, below, gives 413 whatever the content.
    auto filled = bridge.post("/api/v1/sites", std::string(128 * 1024, '['));
    EXPECT_TRUE(filled.status == 400u || filled.status == 422u) << filled.status;
    EXPECT_EQ(bridge.post("/api/v1/sites", std::string(128 * 1024 + 1, ' ')).status, 413u);
    EXPECT_EQ(node.requests().size(), 0u);
}

}  // namespace
}  // namespace quorvane::test
