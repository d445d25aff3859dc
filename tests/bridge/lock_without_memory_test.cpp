// A lock whose commit finds no memory left still reaches every reader of the bridge: the routes answer 423
// and no version of the store keeps the key.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/bridge_harness.hpp"
#include "support/failing_allocation.hpp"

namespace quorvane::test {
namespace {

constexpr std::string_view locked_body = R"({"error":"vault is locked"})";

TEST(LockWithoutMemoryTest, TheRoutesAnswerLockedAndNoVersionKeepsTheKey) {
    BridgeHarness bridge;
    VaultData vault;
    vault.profiles.push_back(Profile{.id = "local", .name = "Home", .username = "local", .kind = ProfileKind::local});
    Entry entry;
    entry.id = 5;
    entry.resource_id = 1;
    entry.name = "mail";
    entry.password = "p-5";
    vault.contours["local"].edit().snapshot.entries.push_back(std::move(entry));
    bridge.seed(vault);
    const std::string credentials = R"({"profile_id":"local","kind":"entry","record_id":5})";
    const std::string lookup = R"({"origin":"https://a.example"})";
    ASSERT_EQ(bridge.post("/api/v1/credentials", credentials).status, 200u);
    ASSERT_EQ(bridge.post("/api/v1/lookup", lookup).status, 200u);  // the lookup now follows the store
    std::weak_ptr<const StoreVersion> unlocked = bridge.store()->committed();

    {
        std::optional<FailingAllocations> failing;
        auto guard = bridge.store()->lock();
        lock_vault_store(**guard);
        failing.emplace(FailingAllocations::on_this_thread);
    }  // the guard's commit finds no memory

    for (const auto& reply : {bridge.post("/api/v1/credentials", credentials), bridge.post("/api/v1/lookup", lookup),
                              bridge.get("/api/v1/records")}) {
        EXPECT_EQ(reply.status, 423u);
        EXPECT_EQ(reply.body, locked_body);
    }
    EXPECT_NE(bridge.get("/api/v1/status").body.find(R"("locked":true)"), std::string::npos);
    EXPECT_TRUE(unlocked.expired());
    EXPECT_FALSE(bridge.store()->committed()->store.key);
    EXPECT_FALSE(bridge.store()->is_poisoned());
}

}  // namespace
}  // namespace quorvane::test
