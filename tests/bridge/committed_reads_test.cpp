// What the bridge's readers and the page's reads see while a local write's save is held at its file write:
// the state before the write, whole, until the writer is done; then the write's state when the save
// succeeded, and the state before once more when it failed and the edit was put back. And that no route of
// the read pool waits for the writer: while a save holds the writer's lock, every one of them answers.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_server.hpp"
#include "json/record_mapping.hpp"
#include "password_update_fixture.hpp"
#include "store/command_frame.hpp"
#include "support/bridge_harness.hpp"
#include "support/held_write.hpp"
#include "support/wait_until.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

class CommittedReadsTest : public PasswordUpdateFixture {
protected:
    void SetUp() override { seed(); }

    // The local personal account 41's password, as /credentials answers it.
    std::string served_password() {
        auto reply = bridge->post("/api/v1/credentials", R"({"profile_id":"home","kind":"personal","record_id":41})");
        EXPECT_EQ(reply.status, 200u) << reply.body;
        return JsonValue::parse(reply.body).value("password", "");
    }

    // Whether the password-update check offers account 41 for the new password (it does while another is set).
    bool check_offers_account() {
        auto reply = bridge->post("/api/v1/password-update-check",
                                  R"({"origin":"https://local.example","username":"ann","password":"brand-new"})");
        EXPECT_EQ(reply.status, 200u) << reply.body;
        const JsonValue parsed = JsonValue::parse(reply.body);
        for (const auto& match : parsed.at("matches")) {
            if (match.at("record_id") == 41) return true;
        }
        return false;
    }

    std::string lookup(std::string_view origin) {
        return bridge->post("/api/v1/lookup", JsonValue{{"origin", origin}}.dump()).body;
    }

    // The local resource 30's address list, as a page command reads it.
    std::string page_read_address() {
        auto reading = quorvane::read_store(bridge->store());
        EXPECT_TRUE(reading);
        const Contour* contour = find_contour(**reading, "home");
        return contour->snapshot.resources.at(0).data.value("url", "");
    }

    // Runs `write` on a thread while its save is held, failing or not; `during` runs while it is held.
    template <class Write, class During>
    std::string held_write(bool fails, Write write, During during) {
        HeldWrite held;
        (*bridge->store()->lock())->services.write_file =
            fails ? held.writer(VaultError::io("disk full")) : held.writer();
        std::string answer;
        std::thread writer([&] { answer = write(); });
        held.wait_reached();
        during();
        held.release();
        writer.join();
        (*bridge->store()->lock())->services.write_file = write_vault_file;
        return answer;
    }

    std::string save_new_password() {
        return bridge
            ->post("/api/v1/password-update", JsonValue{{"profile_id", "home"},
                                                        {"kind", "personal"},
                                                        {"record_id", 41},
                                                        {"origin", "https://local.example"},
                                                        {"username", "ann"},
                                                        {"password", "brand-new"},
                                                        {"expected_updated_at", "p41"},
                                                        {"profile_username", "local"},
                                                        {"server_url", ""}}
                                                  .dump())
            .body;
    }

    std::string add_origin() {
        return bridge
            ->post("/api/v1/resource-url",
                   JsonValue{{"profile_id", "home"}, {"resource_id", 30}, {"origin", "https://b.example"}}.dump())
            .body;
    }
};

TEST_F(CommittedReadsTest, APasswordSavedOrPutBackIsServedOnlyOnceItsWriterIsDone) {
    const std::string file_before = vault_file_bytes();
    auto old_state_is_served = [&] {
        EXPECT_EQ(served_password(), "p-41");
        EXPECT_TRUE(check_offers_account());
    };
    EXPECT_EQ(held_write(
                  true, [&] { return save_new_password(); }, old_state_is_served),
              busy_text);
    old_state_is_served();
    EXPECT_EQ(vault_file_bytes(), file_before);

    EXPECT_EQ(held_write(
                  false, [&] { return save_new_password(); }, old_state_is_served),
              R"({"cache_synced":true,"saved":true})");
    EXPECT_EQ(served_password(), "brand-new");
    EXPECT_FALSE(check_offers_account());
}

// The listing names a resource by its first address, so it stays as it was either way.
TEST_F(CommittedReadsTest, AnAddressAddedOrPutBackIsLookedUpAndReadOnlyOnceItsWriterIsDone) {
    const std::string records_before = bridge->get("/api/v1/records").body;
    const std::string address_before = page_read_address();
    ASSERT_EQ(lookup("https://b.example/x"), "[]");
    auto old_state_is_read = [&] {
        EXPECT_EQ(lookup("https://b.example/x"), "[]");
        EXPECT_EQ(bridge->get("/api/v1/records").body, records_before);
        EXPECT_EQ(page_read_address(), address_before);
    };
    EXPECT_EQ(held_write(
                  true, [&] { return add_origin(); }, old_state_is_read),
              R"({"error":"cannot access vault file: disk full"})");
    old_state_is_read();

    EXPECT_EQ(held_write(
                  false, [&] { return add_origin(); }, old_state_is_read),
              R"({"cache_synced":true,"changed":true,"saved":true})");
    EXPECT_NE(lookup("https://b.example/x"), "[]");
    EXPECT_EQ(page_read_address(), "https://local.example\nhttps://b.example");
}

// The status answers from the committed version, as every reading route does: during the first unlock's save
// both still say locked, and inside the lock's guard both still say unlocked.
TEST(CommittedStatusTest, TheStatusAndAReadingRouteAgreeAtEveryMoment) {
    BridgeHarness bridge;
    auto agree_on = [&](bool locked) {
        EXPECT_EQ(JsonValue::parse(bridge.get("/api/v1/status").body).at("locked"), locked);
        EXPECT_EQ(bridge.get("/api/v1/records").status, locked ? 423u : 200u);
    };
    agree_on(true);
    HeldWrite held;
    (*bridge.store()->lock())->services.write_file = held.writer();
    std::thread unlocking([&] { bridge.unlock(); });
    held.wait_reached();
    agree_on(true);
    held.release();
    unlocking.join();
    agree_on(false);
    {
        auto guard = bridge.store()->lock();
        lock_vault_store(**guard);
        agree_on(false);
    }
    agree_on(true);
}

// Each route the read pool runs, asked while the password-update check's refresh of the remote profile holds
// the writer's lock in its save (the read pool has one worker): each answers at once, exactly as before
// the save, and the check answers once its save is done. The node answers the address rules of resource
// 3; the clock is fixed, so the codes are the same at every request.
TEST_F(CommittedReadsTest, EveryRouteOfTheReadPoolAnswersWhileTheWriterSaves) {
    BridgeEndpoint endpoint;
    endpoint.clock = [] { return Timestamp{std::chrono::seconds(1'800'000'000)}; };
    restart_with(std::move(endpoint));
    Snapshot cached = node_snapshot();
    cached.authenticators = {CachedAuthenticator{{5, "https://a.example", "otp", "", ""}, "JBSWY3DPEHPK3PXP"}};
    node.route("GET", snapshot_route, NodeReply::json(200, json::write_text(cached)));
    node.route("GET", "/api/autofill-policies/resource/3",
               NodeReply::json(200, R"({"can_write":false,"policy":{"kind":"resource","record_id":3,)"
                                    R"("rules":[{"url":"https://a.example","mode":"origin"}],"updated_at":"t1"}})"));
    VaultData vault = vault_with({remote("node", "ada")});
    vault.contours["node"].edit().snapshot = cached;
    bridge->seed(vault);

    struct Read {
        std::string method, path, body;
    };
    const std::vector<Read> reads = {
        {"GET", "/api/v1/authenticators", ""},
        {"POST", "/api/v1/authenticator-code", R"({"profile_id":"node","id":5})"},
        {"GET", "/api/v1/site-targets", ""},
        {"POST", "/api/v1/autofill-policy", R"({"profile_id":"node","kind":"entry","record_id":11})"},
        {"POST", "/api/v1/lookup", R"({"origin":"https://a.example/login"})"},
        {"GET", "/api/v1/records", ""},
        {"POST", "/api/v1/credentials", R"({"profile_id":"home","kind":"personal","record_id":41})"},
    };
    std::vector<std::string> probed;
    for (const Read& read : reads) probed.push_back(read.method + " " + read.path);
    ASSERT_EQ(probed, bridge_routes_in(WorkPlace::read_pool));  // a route added to the pool is probed too

    auto ask = [&](const Read& read) {
        return read.method == "GET" ? bridge->get(read.path) : bridge->post(read.path, read.body);
    };
    auto check = [&] {
        return bridge->post("/api/v1/password-update-check",
                            R"({"origin":"https://a.example","username":"ann","password":"brand-new"})");
    };
    const RawReply checked_before = check();
    ASSERT_EQ(checked_before.status, 200u) << checked_before.body;
    std::vector<RawReply> before;
    for (const Read& read : reads) {
        before.push_back(ask(read));
        ASSERT_EQ(before.back().status, 200u) << read.path << ": " << before.back().body;
    }

    std::future<RawReply> checking;
    std::vector<std::future<RawReply>> answers;
    HeldWrite held;
    (*bridge->store()->lock())->services.write_file = held.writer();
    struct ReleaseOnExit {
        const HeldWrite& held;
        ~ReleaseOnExit() { held.release(); }
    } release_on_exit{held};  // before the futures wait for their answers, even when an assertion fails
    checking = std::async(std::launch::async, check);
    held.wait_reached();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(probed[i]);
        auto& answering = answers.emplace_back(std::async(std::launch::async, ask, reads[i]));
        ASSERT_EQ(answering.wait_for(hang_guard), std::future_status::ready) << "waits for the writer";
        const RawReply answer = answering.get();
        ASSERT_EQ(answer.status, before[i].status) << answer.body;  // 0: the client's guard gave up waiting
        EXPECT_EQ(answer.body, before[i].body);
    }
    held.release();
    const RawReply checked = checking.get();
    EXPECT_EQ(checked.status, 200u);
    EXPECT_EQ(checked.body, checked_before.body);
}

}  // namespace
}  // namespace quorvane::test
