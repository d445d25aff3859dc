// Authenticators over loopback: the current codes from the real vault (checked against the RFC 6238 value
// at the second the reply names), one code by profile and id, and the creation and deletion on the HTTPS
// test node with its format probe, the profile checks and the cache afterwards.

#include "bridge/authenticators.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "json/record_mapping.hpp"
#include "records/snapshot.hpp"
#include "store/totp.hpp"
#include "support/bridge_harness.hpp"
#include "support/broken_lock.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// Two distinct secrets, so a code computed from the wrong record's key would normally differ from
// the expected one.
constexpr std::string_view secret_a = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr std::string_view secret_b = "JBFHX9CSUMMI2IFV";
const std::string list_path = "/api/authenticators";
const std::string snapshot_path = "/api/sync/snapshot";
// The probe reply that lets a creation or deletion go ahead. The bridge reads this list before it
// changes anything on the node; another scope or another format makes it refuse.
constexpr std::string_view personal_list =
    R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha1-6-30"})";

// Joins the text in without escaping, so it fits only texts free of quotes and backslashes.
std::string error_body(std::string_view text) { return R"({"error":")" + std::string(text) + R"("})"; }

CachedAuthenticator cached(std::int64_t id, std::string name, std::string_view secret) {
    return CachedAuthenticator{{id, "https://" + name + ".example", name, "c", "u"}, std::string(secret)};
}

// The declaration order of the members matters: the node is built from the certificate, and on
// destruction the bridge goes first, while the node it talks to still exists.
class AuthenticatorsTest : public ::testing::Test {
protected:
    // Id 3 exists in both "node" and "local", by default with different secrets, so a lookup by id
    // alone would return the wrong code. "empty" is a profile without a contour. A test passes its
    // own local secret to spoil a single record.
    void seed(std::string_view local_secret = secret_b) {
        VaultData vault;
        vault.sharing_cache_migrated = true;
        vault.profiles = {
            Profile{"node", "Node", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote},
            Profile{"empty", "Empty", node.url(), "ada", certificate.fingerprint(), "t1", "pw", ProfileKind::remote},
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local},
        };
        vault.contours["node"].edit().snapshot.authenticators = {cached(3, "mail", secret_a),
                                                                 cached(4, "chat", secret_b)};
        vault.contours["local"].edit().snapshot.authenticators = {cached(3, "home", local_secret)};
        bridge.seed(vault);
    }

    void poison() { break_store_lock(bridge.store()); }

    // Returns a copy, so the caller can compare it after the store lock is released. The profile
    // must have a contour: at() throws for "empty".
    std::vector<CachedAuthenticator> cached_in(const std::string& profile) {
        auto guard = bridge.store()->lock();
        return (**guard).data.contours.at(profile)->snapshot.authenticators;
    }

    // The defaults name the stored profile exactly; a test of a refusal changes one of them. The
    // address is optional because a default argument cannot use the member node.
    RawReply create(std::string_view username = "ada", std::optional<std::string> server_url = std::nullopt) {
        JsonValue body{
            {"profile_id", "node"},         {"username", username}, {"server_url", server_url.value_or(node.url())},
            {"url", "https://new.example"}, {"name", "new"},        {"secret", std::string(secret_b)}};
        return bridge.post("/api/v1/authenticators", body.dump());
    }

    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    BridgeHarness bridge;
};

TEST_F(AuthenticatorsTest, TheCodesOfEveryCachedAuthenticatorAreThoseOfTheRepliedSecond) {
    // Until seed() has put a vault in place, the route answers 423 instead of an empty list.
    EXPECT_EQ(bridge.get("/api/v1/authenticators").status, 423u);
    seed();
    auto reply = bridge.get("/api/v1/authenticators");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    auto value = JsonValue::parse(reply.body);
    const std::uint64_t now = value["now"];
    // Uses the second named by the reply, so a period that ends while the test runs cannot break
    // the comparison. With now = 95: 95 - 5 + 30 = 120; a now of exactly 90 also gives 120.
    const std::uint64_t until = now - now % 30 + 30;
    auto row = [&](std::int64_t id, const char* name, const char* profile, const char* profile_name,
                   std::string_view secret) {
        return JsonValue{{"code", *totp_code(secret, now)},
                         {"id", id},
                         {"name", name},
                         {"profile_id", profile},
                         {"profile_name", profile_name},
                         {"url", std::string("https://") + name + ".example"},
                         {"valid_until", until}};
    };
    // Rows come in the order of the profiles, then in the order of each cache; "empty" adds none.
    // The whole text is compared, so an additional member such as the secret would fail the test.
    JsonValue expected{{"now", now},
                       {"records",
                        {row(3, "mail", "node", "Node", secret_a), row(4, "chat", "node", "Node", secret_b),
                         row(3, "home", "local", "Home", secret_b)}}};
    EXPECT_EQ(reply.body, expected.dump());
    // The codes come from the vault alone; listing them causes no traffic to the node.
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(AuthenticatorsTest, OneCodeIsFoundByItsProfileAndId) {
    seed();
    auto reply = bridge.post("/api/v1/authenticator-code", R"({"profile_id":"local","id":3})");
    ASSERT_EQ(reply.status, 200u);
    auto value = JsonValue::parse(reply.body);
    const std::uint64_t until = value["valid_until"];
    const std::string code = value["code"];
    // This reply has no "now", so the second is derived from the end of the period: valid_until
    // 120 gives second 90. The code of the period that begins at 120 is accepted as well.
    EXPECT_TRUE(code == *totp_code(secret_b, until - 30) || code == *totp_code(secret_b, until)) << code;
    EXPECT_EQ(reply.body, JsonValue({{"code", code}, {"valid_until", until}}).dump());
    // Both parts of the key must match: "empty" holds no records, and id 4 exists, but under
    // "node" and not under "local".
    for (const char* body : {R"({"profile_id":"empty","id":3})", R"({"profile_id":"local","id":4})"}) {
        auto missing = bridge.post("/api/v1/authenticator-code", body);
        EXPECT_EQ(missing.status, 404u);
        EXPECT_EQ(missing.body, error_body("запись не найдена"));
    }
}

// A code is valid to the end of its 30-second period: at the first and the last second of one period the
// same code and the same end.
TEST(AuthenticatorClock, TheFirstAndLastSecondOfAPeriodShareItsEnd) {
    // Atomic, because the bridge reads it through the clock function while the test changes it. It
    // is declared before the bridge, as the function holds a reference to it.
    std::atomic<std::int64_t> second = 60;
    BridgeEndpoint endpoint;
    endpoint.clock = [&second] { return Timestamp{std::chrono::seconds(second.load())}; };
    BridgeHarness bridge({}, std::move(endpoint));
    VaultData vault;
    vault.sharing_cache_migrated = true;
    vault.profiles = {
        Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local}};
    vault.contours["local"].edit().snapshot.authenticators = {cached(3, "home", secret_b)};
    bridge.seed(vault);
    // 60 and 89 are the two ends of one period: 60 - 0 + 30 = 90 and 89 - 29 + 30 = 90. Both
    // seconds must therefore give the code computed at 60.
    for (std::int64_t at : {60, 89}) {
        second = at;
        auto list = JsonValue::parse(bridge.get("/api/v1/authenticators").body);
        EXPECT_EQ(list["now"], at);
        EXPECT_EQ(list["records"][0]["valid_until"], 90);
        EXPECT_EQ(list["records"][0]["code"], *totp_code(secret_b, 60));
        auto one = bridge.post("/api/v1/authenticator-code", R"({"profile_id":"local","id":3})");
        EXPECT_EQ(one.body, JsonValue({{"code", *totp_code(secret_b, 60)}, {"valid_until", 90}}).dump());
    }
    // The end is exclusive: second 90 already belongs to the next period, 90 - 0 + 30 = 120.
    second = 90;
    EXPECT_EQ(JsonValue::parse(bridge.get("/api/v1/authenticators").body)["records"][0]["valid_until"], 120);
}

TEST_F(AuthenticatorsTest, OneUndecodableSecretAnywhereFailsBothReadingRoutes) {
    // The bad secret belongs to the "local" record, yet the request below for the valid record 3
    // of "node" fails too. One secret that cannot be decoded fails the whole reading, not just its
    // own row.
    seed("not base32!");
    const std::string text = error_body("Некорректный ключ 2FA в кэше. Обновите синхронизацию Desktop.");
    EXPECT_EQ(bridge.get("/api/v1/authenticators").body, text);
    EXPECT_EQ(bridge.post("/api/v1/authenticator-code", R"({"profile_id":"node","id":3})").body, text);
}

TEST_F(AuthenticatorsTest, ACreatedAuthenticatorIsEchoedWithoutItsSecretAfterTheProbe) {
    seed();
    node.route("GET", list_path, NodeReply::json(200, std::string(personal_list)));
    // The node's answer contains the secret on purpose: the expected reply below lacks it, so the
    // bridge has to drop it.
    node.route("POST", list_path,
               NodeReply::json(201, R"({"id":9,"url":"https://new.example","name":"new","created_at":"c",)"
                                    R"("updated_at":"u","secret":"JBSWY3DPEHPK3PXP"})"));
    // The refresh after the creation fails. The node has committed by then, so the request still
    // succeeds, with "saved" true and "cache_synced" false.
    node.route("GET", snapshot_path, NodeReply::json(500, "{}"));
    auto reply = create();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"cache_synced":false,"record":{"created_at":"c","id":9,"name":"new",)"
                          R"("updated_at":"u","url":"https://new.example"},"saved":true})");
    auto requests = node.requests();
    // Request 0 is the probe and request 1 the creation. The refresh may add more, hence a lower
    // bound instead of an exact count.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, R"({"name":"new","secret":"JBSWY3DPEHPK3PXP","url":"https://new.example"})");
}

TEST_F(AuthenticatorsTest, ARequestNamingAnotherUserOrNodeSendsNothing) {
    seed();
    node.route("GET", list_path, NodeReply::json(200, std::string(personal_list)));
    // Both values are compared exactly: "Ada" differs from "ada" by case, and the address by one
    // trailing slash.
    for (const auto& [username, url] : {std::pair<std::string, std::string>{"Ada", node.url()},
                                        std::pair<std::string, std::string>{"ada", node.url() + "/"}}) {
        SCOPED_TRACE(username + " " + url);
        auto reply = create(username, url);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body("Профиль изменился. Выберите узел заново."));
    }
    EXPECT_EQ(node.count("POST", list_path), 0u);
}

TEST_F(AuthenticatorsTest, ANodeWithoutPersonalTotpCodesGetsNoChange) {
    seed();
    // Each list breaks one condition of the probe: the format, the scope, or being an object.
    const std::string lists[] = {
        R"({"authenticators":[],"total":0,"scope":"personal","format":"totp-sha256-6-30"})",
        R"({"authenticators":[],"total":0,"scope":"shared","format":"totp-sha1-6-30"})",
        "[]",
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list);
        node.route("GET", list_path, NodeReply::json(200, list));
        EXPECT_EQ(create().body, error_body("Обновите API узла: личные коды 2FA пока недоступны."));
        // Record 3 is in the cache, but the deletion still depends on the probe: an unsuitable
        // node gets neither a POST nor a DELETE.
        EXPECT_EQ(bridge.post("/api/v1/authenticator-delete", R"({"profile_id":"node","id":3})").body,
                  error_body("Обновите API узла: личные коды 2FA пока недоступны."));
    }
    EXPECT_EQ(node.count("POST", list_path), 0u);
    EXPECT_EQ(node.count("DELETE", "/api/authenticators/3"), 0u);
}

TEST_F(AuthenticatorsTest, ANodeRefusalAnswersTheAuthenticatorText) {
    seed();
    node.route("GET", list_path, NodeReply::json(200, std::string(personal_list)));
    // The probe succeeds and the creation itself is refused. The node's own text "exists" is
    // replaced by the bridge's.
    node.route("POST", list_path, NodeReply::json(409, R"({"error":"exists"})"));
    EXPECT_EQ(create().body, error_body("Такой код уже существует с другим ключом. Используйте другое название."));
}

TEST_F(AuthenticatorsTest, ADeleteDropsTheCachedOneEvenWhenTheRefreshFails) {
    seed();
    node.route("GET", list_path, NodeReply::json(200, std::string(personal_list)));
    node.route("DELETE", "/api/authenticators/3", NodeReply::empty(204));
    // Id 77 is not in the cache, and the node confirms with a body instead of an empty 204; both
    // forms count as deleted.
    node.route("DELETE", "/api/authenticators/77", NodeReply::json(200, "null"));
    node.route("GET", snapshot_path, NodeReply::json(500, "{}"));
    auto reply = bridge.post("/api/v1/authenticator-delete", R"({"profile_id":"node","id":3})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"cache_removed":true,"cache_synced":false,"deleted":true})");
    // Only the record of the named profile goes. "local" has a record 3 of its own, which must
    // stay.
    ASSERT_EQ(cached_in("node").size(), 1u);
    EXPECT_EQ(cached_in("node")[0].authenticator.id, 4);
    EXPECT_EQ(cached_in("local").size(), 1u);
    // "cache_removed" is true here as well: it says that the cache holds no such record
    // afterwards, not that one was found.
    auto uncached = bridge.post("/api/v1/authenticator-delete", R"({"profile_id":"node","id":77})");
    EXPECT_EQ(uncached.body, R"({"cache_removed":true,"cache_synced":false,"deleted":true})");
}

TEST_F(AuthenticatorsTest, ABrokenStoreLockIsBusyOnReadsAndABadRequestOnWrites) {
    // Seeding comes first, so the answers below come from the broken lock and not from a vault
    // that is still locked, which would be 423.
    seed();
    poison();
    EXPECT_EQ(bridge.get("/api/v1/authenticators").status, 500u);
    EXPECT_EQ(bridge.get("/api/v1/authenticators").body, error_body("vault is busy"));
    EXPECT_EQ(bridge.post("/api/v1/authenticator-code", R"({"profile_id":"node","id":3})").status, 500u);
    auto write = create();
    EXPECT_EQ(write.status, 400u);
    EXPECT_EQ(write.body, error_body("Хранилище занято"));
    EXPECT_EQ(bridge.post("/api/v1/authenticator-delete", R"({"profile_id":"node","id":3})").body,
              error_body("Хранилище занято"));
    // The store is consulted before the probe, so even the two writes reach no node.
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(AuthenticatorsTest, TheCreateBodyIsAnObjectWithinSixteenKibibytes) {
    seed();
    // Six values in order are not accepted in place of the named members.
    EXPECT_EQ(bridge.post("/api/v1/authenticators", R"(["node","ada","x","u","n","s"])").status, 422u);
    // Exactly 16384 bytes pass the size check and fail on their content, as 400 or 422. One byte
    // more is 413, whatever the content.
    auto filled = bridge.post("/api/v1/authenticators", std::string(16 * 1024, '['));
    EXPECT_TRUE(filled.status == 400u || filled.status == 422u) << filled.status;
    EXPECT_EQ(bridge.post("/api/v1/authenticators", std::string(16 * 1024 + 1, ' ')).status, 413u);
    EXPECT_EQ(node.requests().size(), 0u);
}

}  // namespace
}  // namespace quorvane::test
