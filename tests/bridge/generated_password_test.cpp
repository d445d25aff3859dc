// Generated passwords over loopback: the length check before anything else, the profile check, the node's
// history call on the HTTPS test node and the refresh that brings the new item into the real vault.

#include "bridge/generated_passwords.hpp"

#include <gtest/gtest.h>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "support/bridge_harness.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {
namespace {

// Saves generated passwords through the bridge and checks its answer, the calls the test node
// received and the history cached in the vault. A save that passes the length and profile checks
// posts the password to the node, then fetches a snapshot that replaces the cached history. The
// stages fail differently: a failed post fails the save, while a failed snapshot is reported as an
// unsynced cache. Tests that need an unlocked vault must call seed() first, because the fixture
// does not do it for them.
const std::string history_path = "/api/generated-passwords";
const std::string snapshot_path = "/api/sync/snapshot";
constexpr std::string_view route = "/api/v1/generated-password";

// Builds the node's snapshot reply with the mapping code for records, holding one history item, so
// a refresh leaves exactly that item in the cache whatever was posted.
std::string snapshot_with(std::string_view password) {
    Snapshot snapshot;
    snapshot.revision = 8;
    snapshot.users.push_back(User{1, "ada", Role::admin, "c", "u"});
    snapshot.generated_passwords.push_back(
        GeneratedPassword{3, std::string(password), std::nullopt, "2026-01-01T00:00:00Z"});
    return json::write_text(snapshot);
}

// Goes through JsonValue, so quotes, spaces and non-ASCII text in a password are escaped as JSON
// needs.
std::string body_of(std::string_view profile, std::string_view username, std::string_view server_url,
                    std::string_view password) {
    json::JsonValue body{
        {"profile_id", profile}, {"profile_username", username}, {"server_url", server_url}, {"password", password}};
    return body.dump();
}

class GeneratedPasswordTest : public ::testing::Test {
protected:
    // Called by the tests and not from SetUp, because the length test needs the vault still
    // locked. The node contour starts empty, so any cached history must come from a refresh.
    void seed() {
        const std::string pin = certificate.fingerprint();
        VaultData vault;
        vault.sharing_cache_migrated = true;
        vault.profiles = {
            Profile{"node", "Node", node.url(), "ada", pin, "t1", "pw", ProfileKind::remote},
            Profile{"no-token", "Node", node.url(), "ada", pin, std::nullopt, "pw", ProfileKind::remote},
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local},
        };
        vault.contours["node"] = Contour{};
        vault.contours["local"] = Contour{};
        bridge.seed(vault);
    }

    // An absent server_url stands for the node's own address, which is known only at run time and
    // cannot be a default argument here.
    RawReply save(std::string_view password, std::string_view profile = "node", std::string_view username = "ada",
                  std::optional<std::string> server_url = std::nullopt) {
        return bridge.post(route, body_of(profile, username, server_url.value_or(node.url()), password));
    }

    // Returns a copy, made while the guard still holds the lock. Call seed() first: at() throws
    // when the node contour is missing.
    std::vector<GeneratedPassword> cached_history() {
        auto guard = bridge.store()->lock();
        return (**guard).data.contours.at("node")->snapshot.generated_passwords;
    }

    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    BridgeHarness bridge;
};

constexpr std::string_view check_text = R"({"error":"Проверьте адрес, учётку и новый пароль."})";

TEST_F(GeneratedPasswordTest, ALengthOutside4To256CharactersIsRefusedBeforeTheStoreEvenWhenLocked) {
    // The length counts characters, not bytes: the last value is 4 bytes but 3 characters, since
    // its final two bytes form one letter.
    for (const std::string& password : {std::string("abc"), std::string(257, 'x'), std::string("ab\xd1\x8f")}) {
        SCOPED_TRACE(password.size());
        auto reply = save(password);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, check_text);
    }
    // Within the bounds the locked vault answers.
    EXPECT_EQ(save("абвг").status, 423u);
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(GeneratedPasswordTest, ASavedPasswordReachesTheNodeUnchangedAndTheCacheThroughTheRefresh) {
    seed();
    node.route("POST", history_path, NodeReply::json(200, "[]"));
    node.route("GET", snapshot_path, NodeReply::json(200, snapshot_with(" абвг ")));
    // The surrounding spaces must survive, so nothing is trimmed; the other two values sit exactly
    // on the bounds of 4 and 256.
    for (const std::string& password : {std::string(" абвг "), std::string(4, 'p'), std::string(256, 'q')}) {
        SCOPED_TRACE(password.size());
        auto reply = save(password);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, R"({"cache_synced":true,"saved":true})");
    }
    // The first save makes the first two requests: the post, then the snapshot that refreshes the
    // cache.
    auto requests = node.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, history_path);
    EXPECT_EQ(requests[0].body, R"({"comment":null,"passwords":[" абвг "]})");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer t1");
    EXPECT_EQ(requests[1].path, snapshot_path);
    // Three saves still leave one item, because each refresh replaces the history with the
    // snapshot's and does not append to it.
    ASSERT_EQ(cached_history().size(), 1u);
    EXPECT_EQ(cached_history()[0].password, " абвг ");
}

TEST_F(GeneratedPasswordTest, AProfileThatIsNotTheRequestsIsRefusedWithoutANodeCall) {
    seed();
    struct Case {
        const char* profile;
        const char* username;
        std::string server_url;
        unsigned status;
        std::string_view body;
    };
    const std::string url = node.url();
    // The first three rows have no usable node profile and answer 502; local even matches its
    // stored username and empty address, so the refusal is not a mismatch. The last three show
    // that address and username are compared as exact text: a trailing slash, an upper-case scheme
    // (substr(5) cuts off "https") or a capital letter gives 409.
    const Case cases[] = {
        {"local", "local", "", 502, R"({"error":"секрет доступен только при подключении к узлу"})"},
        {"no-token", "ada", url, 502, R"({"error":"секрет доступен только при подключении к узлу"})"},
        {"nowhere", "ada", url, 502, R"({"error":"секрет доступен только при подключении к узлу"})"},
        {"node", "ada", url + "/", 409, R"({"error":"Учётка изменилась. Проверьте её снова перед обновлением."})"},
        {"node", "ada", "HTTPS" + url.substr(5), 409,
         R"({"error":"Учётка изменилась. Проверьте её снова перед обновлением."})"},
        {"node", "Ada", url, 409, R"({"error":"Учётка изменилась. Проверьте её снова перед обновлением."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.username + " " + c.server_url);
        auto reply = save("password", c.profile, c.username, c.server_url);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(GeneratedPasswordTest, AnyFailedNodeCallIsNodeRequiredAndLeavesTheCache) {
    seed();
    // Status 200 alone is not enough: the body must be a JSON array of valid history items, so an
    // object, plain text and an item with a text id all fail like an error status.
    const NodeReply replies[] = {
        NodeReply::json(409, R"({"error":"duplicate"})"),
        NodeReply::json(200, "{}"),
        NodeReply::empty(204),
        NodeReply::json(500, R"({"error":"boom"})"),
        NodeReply::text(200, "not json"),
        NodeReply::json(200, R"([{"id":"x"}])"),
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.status);
        node.route("POST", history_path, reply);
        auto answer = save("password");
        EXPECT_EQ(answer.status, 502u);
        EXPECT_EQ(answer.body, R"({"error":"секрет доступен только при подключении к узлу"})");
    }
    // A failed post ends the save before the snapshot is requested, so the cache stays as seeded.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
    EXPECT_TRUE(cached_history().empty());
}

TEST_F(GeneratedPasswordTest, AFailedRefreshStillAnswersSavedWithTheCacheUnsynced) {
    seed();
    // The node has accepted the password by the time the snapshot fails, so the answer stays 200
    // with saved true and only cache_synced turns false.
    node.route("POST", history_path, NodeReply::json(200, "[]"));
    node.route("GET", snapshot_path, NodeReply::json(500, R"({"error":"later"})"));
    auto reply = save("password");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"cache_synced":false,"saved":true})");
    EXPECT_TRUE(cached_history().empty());
}

TEST_F(GeneratedPasswordTest, BodiesThatDoNotFitTheRecordAreRefused) {
    seed();
    // An array is also accepted as the record, its elements taken in field order. This one lacks
    // the password, and column 26 is its closing bracket.
    auto three = bridge.post(route, R"(["node","ada","https://x"])");
    EXPECT_EQ(three.status, 422u);
    EXPECT_EQ(three.body,
              "Failed to deserialize the JSON body into the target type: invalid length 3, expected "
              "struct SaveRequest with 4 elements at line 1 column 26");
    // With all four elements the body fits and the profile matches, so the save goes on to the
    // node, which has no reply set for the post, hence 502. This is the one post counted at the
    // end.
    EXPECT_EQ(bridge.post(route, R"(["node","ada",")" + node.url() + R"(","word"])").status, 502u);
    // Exactly 16384 bytes pass the size limit and fail as JSON; one byte more is refused with 413
    // for its size.
    std::string at_limit(16 * 1024, '[');
    auto filled = bridge.post(route, at_limit);
    EXPECT_TRUE(filled.status == 400u || filled.status == 422u) << filled.status;
    EXPECT_EQ(bridge.post(route, std::string(16 * 1024 + 1, ' ')).status, 413u);
    EXPECT_EQ(node.count("POST", history_path), 1u);
}

}  // namespace
}  // namespace quorvane::test
