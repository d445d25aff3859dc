// Adding a page's origin to a cached resource over loopback, on a local profile (the vault edited and
// saved) and on the HTTPS test node (the resource sent whole, the contour refreshed), with the vault file
// and the payload compared where nothing may change.

#include "bridge/resources.hpp"

#include <gtest/gtest.h>

#include "json/record_mapping.hpp"
#include "resource_write_fixture.hpp"
#include "support/broken_lock.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// The stamp follows from the id, such as "u5" for resource 5, so tests can name the expected stamp
// without looking it up. Template, folder, icon and the sign-in flag keep their defaults.
Resource resource(std::int64_t id, std::string name, JsonValue data) {
    Resource r;
    r.id = id;
    r.environment_id = 2;
    r.name = std::move(name);
    r.data = std::move(data);
    r.created_at = "c";
    r.updated_at = "u" + std::to_string(id);
    return r;
}

// Resource 4 is complete with a two-line address list, 5 has null data and neither template nor folder;
// 6 to 9 hold data that cannot take an address.
Snapshot cached_resources() {
    Snapshot snapshot;
    snapshot.revision = 3;
    // The blanks around and inside the address list are there on purpose: adding an address trims
    // the ends of the list but keeps the blank before its second line.
    Resource mail = resource(4, "Mail", {{"url", " https://a.example/login\n https://c.example "}, {"notes", "n"}});
    mail.template_id = 1;
    mail.folder_id = 6;
    mail.is_auth_source = true;
    mail.icon_b64 = "aWNv";
    // Replaces the "u4" set by resource(), so the remote update has to send a full time stamp
    // exactly as cached.
    mail.updated_at = "2026-01-01T00:00:00+00:00";
    snapshot.resources = {mail,
                          resource(5, "Bare", nullptr),
                          resource(6, "List", JsonValue::array({1})),
                          resource(7, "Number", {{"url", 7}}),
                          resource(8, "Null", {{"url", nullptr}}),
                          resource(9, "Text", "text")};
    return snapshot;
}

// Each test starts from the six cached resources and sends its request through add(), naming the
// profile to pick the road: "local" edits the vault, "node" writes to the test node. What happened
// is then read from the reply, the contour, the vault file and the node's log.
class ResourceUrlTest : public ResourceWriteTest {
protected:
    void SetUp() override { seed(cached_resources()); }

    RawReply add(std::string_view profile, std::int64_t id, std::string_view origin) {
        return post("/api/v1/resource-url", {{"profile_id", profile}, {"resource_id", id}, {"origin", origin}});
    }

    // The result points into the given contour, which must live as long as the reference is used.
    // A missing id throws, so the test fails at once instead of comparing an empty resource.
    const Resource& find(const Contour& contour, std::int64_t id) {
        for (const Resource& r : contour.snapshot.resources) {
            if (r.id == id) return r;
        }
        throw std::runtime_error("no such resource");
    }
};

constexpr std::string_view added = R"({"cache_synced":true,"changed":true,"saved":true})";
// "saved" is true here as well, although nothing was written: the address is in place, which is
// what was asked. Only "changed" tells the two apart.
constexpr std::string_view listed = R"({"cache_synced":true,"changed":false,"saved":true})";

TEST_F(ResourceUrlTest, ALocalResourceGetsTheBareOriginInItsSavedVault) {
    struct Case {
        std::int64_t id;
        const char* origin;
        JsonValue data;
    };
    // The address is cut down to scheme, host and port. 443 is dropped as the default of https,
    // while 8080 stays because it is not the default of http. Resource 4 gets the address as a new
    // last line and keeps its other data; resource 5 has null data, which becomes an object with
    // just the address.
    const Case cases[] = {
        {4,
         "https://b.example:443/path?q=1#f",
         {{"notes", "n"}, {"url", "https://a.example/login\n https://c.example\nhttps://b.example"}}},
        {5, "http://b.example:8080/x", {{"url", "http://b.example:8080"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // Read anew in each round, since the round before has already raised it by one.
        const std::int64_t revision = contour("local").revision;
        auto reply = add("local", c.id, c.origin);
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, added);
        // Locking drops the open vault, so the contour read after unlocking can only come from the
        // file.
        bridge->lock();
        bridge->unlock();  // what the file holds
        Contour saved = contour("local");
        // One added address is one revision, no matter what the resource held before.
        EXPECT_EQ(saved.revision, revision + 1);
        EXPECT_EQ(find(saved, c.id).data, c.data);
        EXPECT_NE(find(saved, c.id).updated_at, "u" + std::to_string(c.id));
    }
    // A local profile is served from the vault alone.
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(ResourceUrlTest, AnOriginListedAlreadyWritesNothingOnEitherRoad) {
    const std::string before = vault_bytes();
    for (const char* profile : {"local", "node"}) {
        for (const char* origin : {"https://a.example", "https://c.example/other", "https://A.example:443"}) {
            SCOPED_TRACE(std::string(profile) + " " + origin);
            auto reply = add(profile, 4, origin);
            EXPECT_EQ(reply.status, 200u);
            EXPECT_EQ(reply.body, listed);
        }
    }
    EXPECT_EQ(vault_bytes(), before);
    // For the remote profile too the answer comes from the cache, without asking the node.
    EXPECT_EQ(node.requests().size(), 0u);
}

// A local resource that lists the origin already, or refuses it, makes no new version of the store, so what
// the lookup derived from it stays in use.
TEST_F(ResourceUrlTest, ALocalAnswerWithoutAnEditMakesNoNewVersion) {
    const auto before = bridge->store()->committed();
    EXPECT_EQ(add("local", 4, "https://a.example").body, listed);
    EXPECT_EQ(add("local", 4, "ftp://a.example").status, 400u);
    // Checked once after both requests, so neither the listed address nor the refused one may have
    // made a version.
    EXPECT_EQ(bridge->store()->committed(), before);
}

TEST_F(ResourceUrlTest, DataThatCannotTakeTheOriginIsRefusedOnEitherRoad) {
    struct Case {
        std::int64_t id;
        const char* origin;
        const char* text;
    };
    // Resource 8 has the "url" key with null in it and is refused, while resource 5 with null as
    // its whole data accepts an address: a missing field can be created, but a field of the wrong
    // type is not overwritten. The last two cases use the sound resource 4, so there it is the
    // origin that is refused, for its scheme or for having none.
    const Case cases[] = {
        {6, "https://b.example", "Поле URL ресурса повреждено"},  // a list
        {7, "https://b.example", "Поле URL ресурса повреждено"},
        {8, "https://b.example", "Поле URL ресурса повреждено"},
        {9, "https://b.example", "Поле URL ресурса повреждено"},  // a text
        {4, "ftp://b.example", "Нужен HTTP(S) origin"},
        {4, "b.example", "Нужен HTTP(S) origin"},
    };
    const std::string before = vault_bytes();
    // The payload is compared besides the file, because an edit made in memory before the refusal
    // would not show on disk.
    const VaultData payload_before = payload();
    for (const char* profile : {"local", "node"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(c.id) + " " + c.origin);
            auto reply = add(profile, c.id, c.origin);
            EXPECT_EQ(reply.status, 400u);
            EXPECT_EQ(reply.body, error_body(c.text));
        }
    }
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(payload(), payload_before);
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(ResourceUrlTest, RequestsTheStoreCannotServe) {
    bridge->lock();
    EXPECT_EQ(add("local", 4, "https://b.example").status, 423u);
    EXPECT_EQ(add("local", 4, "https://b.example").body, error_body("vault is locked"));
    bridge->unlock();
    struct Case {
        const char* profile;
        std::int64_t id;
        unsigned status;
        const char* text;
    };
    // The same unknown id 99 is answered by road: 404 for the remote profile, 400 with the store's
    // own text for the local one. The unknown profile gets 400 before any resource is looked for.
    const Case cases[] = {
        {"nowhere", 4, 400, "Узел не найден"},
        {"node", 99, 404, "запись не найдена"},  // on the node perhaps, not in the cache
        {"local", 99, 400, "не найдено: ресурс"},
        {"bare", 4, 400, "Подключите узел заново"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        auto reply = add(c.profile, c.id, "https://b.example");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, error_body(c.text));
    }
    EXPECT_EQ(node.requests().size(), 0u);
}

// The store's fork refuses a store it cannot use before it chooses a road: every profile id, local, remote
// or unknown, gets the bridge's status for it, and nothing is written anywhere.
TEST_F(ResourceUrlTest, ALockedVaultOrABrokenLockIsRefusedOnEveryRoad) {
    const std::string before = vault_bytes();
    // "nowhere" is the telling one: in an open vault it is answered with 400, so a 423 or 500 for
    // it shows that the state of the store is checked before the profile is looked up.
    const char* const profiles[] = {"local", "node", "nowhere"};
    bridge->lock();
    for (const char* profile : profiles) {
        SCOPED_TRACE(std::string("locked ") + profile);
        auto reply = add(profile, 4, "https://b.example");
        EXPECT_EQ(reply.status, 423u);
        EXPECT_EQ(reply.body, error_body("vault is locked"));
    }
    // The vault is opened again first, so that the second loop meets the broken lock and not the
    // locked vault. Breaking the lock comes last because nothing in this test mends it.
    bridge->unlock();
    break_store_lock(bridge->store());
    for (const char* profile : profiles) {
        SCOPED_TRACE(std::string("broken lock ") + profile);
        auto reply = add(profile, 4, "https://b.example");
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.body, error_body("vault is busy"));
    }
    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(node.requests().size(), 0u);
}

TEST_F(ResourceUrlTest, ARemoteResourceIsSentWholeAndTheContourRefreshed) {
    Snapshot refreshed = cached_resources();
    refreshed.revision = 9;
    // The node's snapshot keeps only the first resource. A contour with one resource afterwards
    // must have been replaced by the refresh, not patched with the new address.
    refreshed.resources.resize(1);
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(refreshed)));
    struct Case {
        std::int64_t id;
        NodeReply reply;
        std::string put_body;
        std::string answer;
    };
    // The update carries the whole resource, with null for a template or folder that is not set,
    // so that fields the user did not touch are not lost on the node. The node's reply is handed
    // on as "resource" with its keys in order; an empty 204 is a success too and gives null there.
    const Case cases[] = {
        {4, NodeReply::json(200, R"({"updated_at":"v","id":4})"),
         R"({"data":{"notes":"n","url":"https://a.example/login\n https://c.example\nhttps://b.example"},)"
         R"("environment_id":2,"expected_updated_at":"2026-01-01T00:00:00+00:00","folder_id":6,"icon_b64":"aWNv",)"
         R"("is_auth_source":true,"name":"Mail","template_id":1})",
         R"({"cache_synced":true,"changed":true,"resource":{"id":4,"updated_at":"v"},"saved":true})"},
        {5, NodeReply::empty(204),
         R"({"data":{"url":"https://b.example"},"environment_id":2,"expected_updated_at":"u5","folder_id":null,)"
         R"("icon_b64":"","is_auth_source":false,"name":"Bare","template_id":null})",
         R"({"cache_synced":true,"changed":true,"resource":null,"saved":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The refresh of the first round leaves only resource 4 in the cache, so resource 5 has to
        // be seeded again before its turn.
        seed(cached_resources());
        const std::string path = "/api/resources/" + std::to_string(c.id);
        node.route("PUT", path, c.reply);
        // The log grows over both rounds; counting from here keeps the indexes below on this
        // round's two requests.
        const std::size_t seen = node.requests().size();
        auto reply = add("node", c.id, "https://b.example/login");
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.body, c.answer);
        auto log = node.requests();
        ASSERT_EQ(log.size(), seen + 2);
        EXPECT_EQ(log[seen].method + " " + log[seen].target, "PUT " + path);
        EXPECT_EQ(log[seen].body, c.put_body);
        EXPECT_EQ(log[seen + 1].path, snapshot_path);
        EXPECT_EQ(contour("node").snapshot.resources, refreshed.resources);
    }
}

TEST_F(ResourceUrlTest, AFailedPutAnswersTheSitesTextAndRefreshesNothing) {
    // With the login refused as well, a 401 cannot be cured by a new token and reaches the caller
    // as a refusal.
    node.route("POST", "/api/auth/login", NodeReply::json(401, R"({"error":"no"})"));
    // The caller always sees 400 here, whatever the node answered, so the text is what tells the
    // cases apart. A dropped connection shares the text of a 500, because neither says whether the
    // write was done.
    const std::pair<NodeReply, const char*> cases[] = {
        {NodeReply::json(400, R"({"error":"bad data"})"), "Проверьте URL, логин и пароль."},
        {NodeReply::json(401, R"({"error":"expired"})"), "Нет доступа. Проверьте подключение узла в Desktop."},
        {NodeReply::json(409, R"({"error":"stale"})"),
         "Этот логин уже сохранён с другим паролем. Измените его в разделе Сайты."},
        {NodeReply::json(500, R"({"error":"boom"})"),
         "Узел недоступен. Проверьте список Сайты перед повторной попыткой."},
        {NodeReply::dropping(), "Узел недоступен. Проверьте список Сайты перед повторной попыткой."},
    };
    const std::string before = vault_bytes();
    for (const auto& [node_reply, text] : cases) {
        SCOPED_TRACE(text);
        node.route("PUT", "/api/resources/4", node_reply);
        auto reply = add("node", 4, "https://b.example");
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, error_body(text));
    }
    // A failed write is not followed by a snapshot, so the cached contour and the vault file stay
    // as they were.
    EXPECT_EQ(node.count("GET", snapshot_path), 0u);
    EXPECT_EQ(vault_bytes(), before);
}

TEST_F(ResourceUrlTest, ATokenRenewedDuringThePutReachesTheVaultWithTheRefresh) {
    // The two replies are used in order: the first update is turned away, and after the login the
    // same update is sent again and accepted.
    node.script("PUT", "/api/resources/4",
                {NodeReply::json(401, R"({"error":"expired"})"), NodeReply::json(200, R"({"id":4})")});
    node.route("POST", "/api/auth/login", NodeReply::json(200, R"({"token":"t2"})"));
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(cached_resources())));
    auto reply = add("node", 4, "https://b.example");
    EXPECT_EQ(reply.body, R"({"cache_synced":true,"changed":true,"resource":{"id":4},"saved":true})");
    auto log = node.requests();
    // Four requests: the update with "t1", the login, the update with "t2", and the snapshot. Each
    // has its own index below.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].header("authorization"), "Bearer t1");
    EXPECT_EQ(log[1].path, "/api/auth/login");
    EXPECT_EQ(log[2].header("authorization"), "Bearer t2");
    EXPECT_EQ(log[3].path, snapshot_path);
    // The new token has to be kept in the vault; with "t1" left there, the next request would
    // begin with a 401 again.
    EXPECT_EQ(payload().profiles.front().token, "t2");
}

TEST_F(ResourceUrlTest, ASnapshotPastTheRefreshLimitLeavesTheContourAsItWas) {
    BridgeLimits limits;
    limits.session.contour_refresh = std::chrono::milliseconds(100);
    start(limits);
    // Seeding follows start(), since SetUp() filled the bridge that ran before the limits were
    // changed.
    seed(cached_resources());
    node.route("PUT", "/api/resources/4", NodeReply::json(200, R"({"id":4})"));
    node.route("GET", snapshot_path, NodeReply::hanging());
    const Contour before = contour("node");
    auto reply = add("node", 4, "https://b.example");
    // The node has taken the address by then, so a late snapshot changes only "cache_synced" and
    // not the success.
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"cache_synced":false,"changed":true,"resource":{"id":4},"saved":true})");
    EXPECT_EQ(contour("node"), before);
}

TEST_F(ResourceUrlTest, AFailedVaultSaveLeavesFileAndPayloadAsTheyWere) {
    node.route("PUT", "/api/resources/4", NodeReply::json(200, R"({"id":4})"));
    Snapshot refreshed = cached_resources();
    // A revision unlike the cached 3 makes a refresh that was wrongly kept visible in the payload.
    refreshed.revision = 9;
    node.route("GET", snapshot_path, NodeReply::json(200, json::write_text(refreshed)));
    break_saves();
    const std::string before = vault_bytes();
    const VaultData payload_before = payload();

    auto local = add("local", 4, "https://b.example");
    // The local road has only the vault to write to, so its failed save is an error. The remote
    // one below still succeeds, because the node holds the new address and just the refresh is
    // lost.
    EXPECT_EQ(local.status, 400u);
    // Only the start is compared, as the rest of the text is not fixed by this test.
    EXPECT_TRUE(local.body.starts_with(R"({"error":"cannot access vault file: )")) << local.body;
    auto remote = add("node", 4, "https://b.example");
    EXPECT_EQ(remote.status, 200u);
    EXPECT_EQ(remote.body, R"({"cache_synced":false,"changed":true,"resource":{"id":4},"saved":true})");

    EXPECT_EQ(vault_bytes(), before);
    EXPECT_EQ(payload(), payload_before);
}

TEST_F(ResourceUrlTest, BodiesAreReadWithinTheDefaultLimit) {
    // A list is read by position as profile id, resource id and origin. The password update
    // refuses the same form with 422, so the two routes differ here.
    auto positional = bridge->post("/api/v1/resource-url", R"(["local",5,"https://b.example"])");
    EXPECT_EQ(positional.body, added);
    expect_default_body_limit("/api/v1/resource-url");
}

}  // namespace
}  // namespace quorvane::test
