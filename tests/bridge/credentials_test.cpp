// The credential fetch over loopback: cached values from the real vault, one-time codes, and the secrets an
// HTTPS test node keeps for its editors and viewers.

#include "bridge/online_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "store/totp.hpp"
#include "support/bridge_harness.hpp"
#include "support/test_node.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// Posts credential requests to a bridge whose vault the fixture fills before each test, and
// compares status, body and the node's request log. The remote profiles share one test node and
// one cached entry, so what differs between them (username, cached role, token, password,
// certificate pin) decides how a request is answered. Requests for viewers and editors go to the
// node, while the other records are answered from the vault with no node request. Values on the
// node differ from the cached ones, so a reply shows which source it came from.
constexpr std::string_view secret_a = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr std::string_view secret_b = "JBFHX9CSUMMI2IFV";
const std::string secret_path = "/api/entries/1/secret";

std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Every entry gets resource 1 and the same name; the tests tell entries apart by id, username,
// password and one-time secret.
Entry cached_entry(std::int64_t id, std::string username, std::string password, std::string otp_secret = "") {
    Entry e;
    e.id = id;
    e.resource_id = 1;
    e.name = "entry";
    e.username = std::move(username);
    e.password = std::move(password);
    e.otp_secret = std::move(otp_secret);
    return e;
}

Contour contour_of(std::vector<User> users, std::vector<Entry> entries, std::vector<CachedSite> sites = {}) {
    Contour contour;
    contour.snapshot.users = std::move(users);
    contour.snapshot.entries = std::move(entries);
    contour.snapshot.sites = std::move(sites);
    return contour;
}

// Gives every user id 1, so ada and vic in the viewer contour differ just in name and role. The
// viewer and admin profiles hold the same two users and still get different answers, which works
// only if the role is looked up by the profile's username.
User user(std::string name, Role role) { return User{1, std::move(name), role, "", ""}; }

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The id doubles as the display name and every profile points at the same node. The
        // parameters run token, password, fingerprint, while Profile takes the fingerprint before
        // the token, so the two orders must not be mixed up when a profile is added.
        auto remote = [&](std::string id, std::string username, std::optional<std::string> token,
                          std::optional<std::string> password, std::optional<std::string> fingerprint) {
            return Profile{id,
                           id,
                           node.url(),
                           std::move(username),
                           std::move(fingerprint),
                           std::move(token),
                           std::move(password),
                           ProfileKind::remote};
        };
        // The fingerprint of the certificate the node serves; a profile pinned to anything else,
        // such as other-pin, gets no request through to it.
        const std::string pin = certificate.fingerprint();
        VaultData vault;
        vault.sharing_cache_migrated = true;
        vault.profiles = {
            remote("viewer", "vic", "t1", "pw", pin),
            remote("editor", "eve", "t1", std::nullopt, pin),
            remote("admin", "ada", "t1", "pw", pin),
            remote("stranger", "nobody", "t1", "pw", pin),
            remote("no-token", "vic", std::nullopt, "pw", pin),
            remote("other-pin", "vic", "t1", "pw", std::string(64, 'a')),
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local},
        };
        // The cached entry carries secret_b while the node's replies carry secret_a or an unusable
        // one, so the code in a reply also tells the cache from the node.
        const std::vector<Entry> entries = {cached_entry(1, "cached-user", "cached-pw", std::string(secret_b))};
        vault.contours["viewer"] = contour_of({user("ada", Role::admin), user("vic", Role::viewer)}, entries);
        vault.contours["editor"] = contour_of({user("eve", Role::editor)}, entries);
        vault.contours["admin"] = contour_of({user("ada", Role::admin), user("vic", Role::viewer)}, entries);
        // The profile's username, nobody, is missing from this contour's users, so no role is
        // found for it; the tests expect the cached entry then, as for an admin.
        vault.contours["stranger"] = contour_of({user("vic", Role::viewer)}, entries);
        vault.contours["no-token"] = contour_of({user("vic", Role::viewer)}, entries);
        vault.contours["other-pin"] = contour_of({user("vic", Role::viewer)}, entries);
        vault.contours["local"] = contour_of({user("local", Role::viewer)}, {cached_entry(5, "lu", "lpw")},
                                             {CachedSite{{7, "https://s.example", "su", "", ""}, "sp"}});
        PersonalAccount with_code{.id = 1,
                                  .profile_id = "local",
                                  .resource_id = 1,
                                  .username = "pu",
                                  .password = "ppw",
                                  .otp_secret = std::string(secret_a)};
        // Its profile gone is not among the vault's profiles; the account is still found, by its
        // own profile_id and record id.
        PersonalAccount without_code{
            .id = 2, .profile_id = "gone", .resource_id = 1, .username = "gu", .password = "gpw"};
        vault.personal_accounts = {with_code, without_code};
        bridge.seed(vault);
    }

    // Joins the body from raw text without escaping, so profile and kind must hold nothing that
    // JSON would escape. The record id is sent as a number.
    RawReply fetch(std::string_view profile, std::string_view kind, std::int64_t id) {
        return bridge.post("/api/v1/credentials", R"({"profile_id":")" + std::string(profile) + R"(","kind":")" +
                                                      std::string(kind) + R"(","record_id":)" + std::to_string(id) +
                                                      "}");
    }

    // The reply, with its code checked against the RFC 6238 value of the secret at the time of the request.
    void expect_reply(const RawReply& reply, std::string_view username, std::string_view password,
                      std::optional<std::string_view> secret, std::uint64_t before) {
        // A code may roll over to the next time step while the request runs, so the code of either
        // moment is accepted. The caller must take before ahead of the fetch.
        std::uint64_t after = unix_now();
        // A failed ASSERT leaves just this helper; the calling test goes on with its next
        // statement.
        ASSERT_EQ(reply.status, 200u) << reply.body;
        auto value = JsonValue::parse(reply.body);
        EXPECT_EQ(value["username"], username);
        EXPECT_EQ(value["password"], password);
        if (!secret) {
            EXPECT_FALSE(value.contains("otp_code")) << reply.body;
            return;
        }
        std::string code = value.value("otp_code", "");
        EXPECT_TRUE(code == totp_code(*secret, before) || code == totp_code(*secret, after)) << code;
        // Comparing the whole text also pins the key order, with otp_code first, and shows that no
        // other field, such as the node's note, slips into the reply.
        EXPECT_EQ(reply.body, R"({"otp_code":")" + code + R"(","username":")" + std::string(username) +
                                  R"(","password":")" + std::string(password) + R"("})");
    }

    // Members are built in this order: the node needs the certificate, and SetUp needs all three.
    TestCertificate certificate = make_self_signed();
    TestNode node{certificate};
    BridgeHarness bridge;
};

TEST_F(CredentialsTest, CachedRecordsAnswerFromTheVaultWithTheirCurrentCode) {
    const std::uint64_t before = unix_now();
    auto site = fetch("local", "site", 7);
    EXPECT_EQ(site.body, R"({"username":"su","password":"sp"})");
    expect_reply(fetch("local", "personal", 1), "pu", "ppw", secret_a, before);
    expect_reply(fetch("gone", "personal", 2), "gu", "gpw", std::nullopt, before);
    expect_reply(fetch("local", "entry", 5), "lu", "lpw", std::nullopt, before);
    expect_reply(fetch("admin", "entry", 1), "cached-user", "cached-pw", secret_b, before);
    expect_reply(fetch("stranger", "entry", 1), "cached-user", "cached-pw", secret_b, before);
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(CredentialsTest, ARecordOfAnotherKindOrProfileIsNotFound) {
    struct Case {
        const char* profile;
        const char* kind;
        std::int64_t id;
    };
    // Each id exists elsewhere in the vault under another profile or kind: entry 5 and account 1
    // belong to local, account 2 to gone, and local's 5 is an entry, not a site. The last two name
    // a profile that has no contour at all.
    const Case cases[] = {
        {"local", "entry", 1}, {"admin", "entry", 5}, {"admin", "personal", 1}, {"local", "personal", 2},
        {"local", "site", 5},  {"admin", "site", 7},  {"nowhere", "entry", 1},  {"nowhere", "site", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.kind + " " + std::to_string(c.id));
        auto reply = fetch(c.profile, c.kind, c.id);
        EXPECT_EQ(reply.status, 404u);
        EXPECT_EQ(reply.body, R"({"error":"запись не найдена"})");
    }
}

TEST_F(CredentialsTest, AViewersSecretComesFromTheNodeAfterOneSignInAndNeverReachesTheCache) {
    // The first secret request is refused with 401, the sign-in hands out t2, and the repeated
    // request succeeds. The username still comes from the cached entry, since the node's secret
    // has none.
    node.script(
        "GET", secret_path,
        {NodeReply::json(401, R"({"error":"token expired"})"),
         NodeReply::json(200, R"({"password":"node-pw","otp_secret":")" + std::string(secret_a) + R"(","note":"n"})")});
    node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t2"})"));
    const std::uint64_t before = unix_now();
    expect_reply(fetch("viewer", "entry", 1), "cached-user", "node-pw", secret_a, before);

    auto log = node.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method + " " + log[0].target + " " + log[0].header("authorization").value_or(""),
              "GET " + secret_path + " Bearer t1");
    EXPECT_EQ(log[1].method + " " + log[1].target, "POST /api/auth/login");
    EXPECT_EQ(JsonValue::parse(log[1].body), JsonValue::parse(R"({"username":"vic","password":"pw"})"));
    EXPECT_EQ(log[2].method + " " + log[2].target + " " + log[2].header("authorization").value_or(""),
              "GET " + secret_path + " Bearer t2");

    // The guard must outlive the store reference read through it. Neither the node's password nor
    // the new token t2 was written back, so the vault still holds cached-pw and t1.
    auto guard = bridge.store()->lock();
    ASSERT_TRUE(guard);
    const VaultStore& store = **guard;
    EXPECT_EQ(store.data.contours.at("viewer")->snapshot.entries.at(0).password, "cached-pw");
    EXPECT_EQ(find_profile(store, "viewer")->token, "t1");
}

TEST_F(CredentialsTest, ANodeSecretWithAnUnusableOneTimeSecretAnswersWithoutCode) {
    // A one-time secret that cannot be decoded drops the code from the reply but does not fail the
    // request; the password is still delivered.
    node.route("GET", secret_path,
               NodeReply::json(200, R"({"password":"node-pw","otp_secret":"not base32!","note":""})"));
    expect_reply(fetch("editor", "entry", 1), "cached-user", "node-pw", std::nullopt, unix_now());
}

TEST_F(CredentialsTest, EveryFailureToReachTheNodesSecretAnswersNodeRequired) {
    struct Case {
        const char* name;
        const char* profile;
        std::vector<NodeReply> replies;
        std::size_t requests;  // that reach the node
    };
    // The counts show how far each attempt gets. A lasting 401 costs three requests: secret,
    // sign-in, secret again. Without a saved password there is no sign-in, so it stops at one, and
    // replies other than 401 are not retried. A missing token or a wrong pin stops the request
    // before the node records anything.
    const Case cases[] = {
        {"no saved token", "no-token", {NodeReply::json(200, R"({"password":"x","otp_secret":"","note":""})")}, 0},
        {"a second refusal", "viewer", {NodeReply::json(401, R"({"error":"no"})")}, 3},
        {"no saved password", "editor", {NodeReply::json(401, R"({"error":"no"})")}, 1},
        {"another certificate",
         "other-pin",
         {NodeReply::json(200, R"({"password":"x","otp_secret":"","note":""})")},
         0},
        {"no content", "viewer", {NodeReply::empty(204)}, 1},
        {"not a secret", "viewer", {NodeReply::json(200, R"({"password":"x"})")}, 1},
        {"a node error", "viewer", {NodeReply::json(500, R"({"error":"database down"})")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node.script("GET", secret_path, c.replies);
        node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t2"})"));
        // The node's log grows across the cases, so each case counts from the size it had before
        // its own fetch.
        const std::size_t seen = node.requests().size();
        auto reply = fetch(c.profile, "entry", 1);
        EXPECT_EQ(reply.status, 502u);
        EXPECT_EQ(reply.body, R"({"error":"секрет доступен только при подключении к узлу"})");
        EXPECT_EQ(node.requests().size() - seen, c.requests);
    }
}

}  // namespace
}  // namespace quorvane::test
