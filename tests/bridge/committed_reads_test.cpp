// What the bridge's readers and the page's reads see while a local write's save is held at its file write:
// the state before the write, whole, until the writer is done; then the write's state when the save
// succeeded, and the state before once more when it failed and the edit was put back.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "json/record_mapping.hpp"
#include "password_update_fixture.hpp"
#include "store/command_frame.hpp"
#include "support/bridge_harness.hpp"
#include "support/held_write.hpp"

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

}  // namespace
}  // namespace quorvane::test
