// Requests that fetch or carry a password, then a lock: no copy of it stays in the bridge's process. The
// requests are made from a child process, so that the client's own copies are not counted; a count that
// differs names where each copy lies (its mapping and offset, and the stacks of its block under the
// address sanitizer).

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "password_update_fixture.hpp"
#include "support/bridge_client.hpp"
#include "support/bridge_harness.hpp"
#include "support/child_exchange.hpp"
#include "support/secret_scan.hpp"

namespace quorvane::test {
namespace {

using json::JsonValue;

// How often a secret must stand in a reply.
struct InReply {
    const SplitSecret* secret;
    std::size_t copies;
};

// Sends the request from a forked child and says whether the reply was a 200 holding each secret as often
// as told.
bool child_exchanges(std::uint16_t port, std::string& request, const std::vector<InReply>& expected) {
    std::vector<HiddenSecret> hidden;
    for (const InReply& in_reply : expected) hidden.push_back({in_reply.secret, '#'});
    ChildExchange exchanged = exchange_from_child(port, request, hidden);
    if (!exchanged.exchanged || !exchanged.reply.starts_with("HTTP/1.1 200 ")) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (exchanged.copies[i] != expected[i].copies) return false;
    }
    return true;
}

// A POST of the bridge with a JSON body, the connection closed after the answer.
std::string bridge_post(const BridgeHarness& bridge, std::string_view path, std::string_view body) {
    return request_text(
        "POST", path,
        {{"Authorization", bridge.bearer()}, {"Content-Type", "application/json"}, {"Connection", "close"}}, body);
}

TEST(CredentialsAfterLockTest, NoCopyOfTheSentPasswordStaysInTheBridgeOnceTheVaultIsLocked) {
    const SplitSecret secret(73);
    BridgeHarness bridge;
    {
        auto guard = bridge.store()->lock();
        ASSERT_TRUE(guard);
        VaultStore& store = **guard;
        ASSERT_TRUE(open_or_create_vault(store, harness_passphrase));
        store.data.profiles.push_back(
            Profile{"local", "Home", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local});
        Entry entry;
        entry.id = 5;
        entry.resource_id = 1;
        entry.name = "mail";
        entry.username = "user";
        entry.password = secret.text();
        store.data.contours["local"].edit().snapshot.entries.push_back(std::move(entry));
        ASSERT_TRUE(save_vault_file(store));
    }
    std::string request =
        bridge_post(bridge, "/api/v1/credentials", R"({"profile_id":"local","kind":"entry","record_id":5})");

    ASSERT_TRUE(child_exchanges(bridge.port(), request, {{&secret, 1}}));
    auto unlocked = secret.locate_copies();
    EXPECT_EQ(unlocked.count(), 1u) << unlocked;  // the vault's own, while unlocked
    bridge.lock();
    auto locked = secret.locate_copies();
    EXPECT_EQ(locked.count(), 0u) << locked;
}

// The fixture's vault (a remote profile on the HTTPS test node, its cache and two personal accounts) with a
// secret password of its own for the remote profile's personal account 42 on https://a.example.
class SecretsAfterLockTest : public PasswordUpdateFixture {
protected:
    void seed_holding(const SplitSecret& stored) {
        VaultData vault = vault_with({remote("node", "ada")});
        vault.personal_accounts.edit().at(1).password = stored.text();
        bridge->seed(vault);
        json::wipe_texts(vault);
    }
};

// One request of a road; `typed` (the page's new password) is written where the body holds its stand-in.
struct Step {
    std::string_view path;
    std::string body;
    std::size_t stored_in_reply;  // copies of the stored password the reply holds
};

TEST_F(SecretsAfterLockTest, NoCopyOfAStoredOrTypedPasswordStaysInTheBridgeOnceTheVaultIsLocked) {
    const std::string stand_in(73, '#');
    const std::string credentials = R"({"profile_id":"node","kind":"personal","record_id":42})";
    const std::string check =
        JsonValue{{"origin", "https://a.example"}, {"username", "ann"}, {"password", stand_in}}.dump();
    const std::string save =
        JsonValue{{"profile_id", "node"},          {"kind", "personal"},        {"record_id", 42},
                  {"origin", "https://a.example"}, {"username", "ann"},         {"password", stand_in},
                  {"expected_updated_at", "p42"},  {"profile_username", "ada"}, {"server_url", node.url()}}
            .dump();
    struct Road {
        const char* name;
        std::vector<Step> steps;
        std::size_t stored_while_unlocked;  // the vault's own copy, unless the road replaced it
        std::size_t typed_while_unlocked;   // the vault's own copy, once saved
    };
    const Road roads[] = {
        {"a credentials request", {{"/api/v1/credentials", credentials, 1}}, 1, 0},
        {"a password-update save of a personal account", {{"/api/v1/password-update", save, 0}}, 0, 1},
        {"a credentials request, then a password-update check",
         {{"/api/v1/credentials", credentials, 1}, {"/api/v1/password-update-check", check, 0}},
         1,
         0},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const SplitSecret stored(73);
        const SplitSecret typed(73);
        restart_with({});
        seed_holding(stored);
        for (const Step& step : road.steps) {
            SCOPED_TRACE(step.path);
            std::string request = bridge_post(*bridge, step.path, step.body);
            if (auto at = request.find(stand_in); at != std::string::npos) typed.write_to(request.data() + at);
            ASSERT_TRUE(child_exchanges(bridge->port(), request, {{&stored, step.stored_in_reply}, {&typed, 0}}));
        }
        auto stored_unlocked = stored.locate_copies();
        EXPECT_EQ(stored_unlocked.count(), road.stored_while_unlocked) << stored_unlocked;
        auto typed_unlocked = typed.locate_copies();
        EXPECT_EQ(typed_unlocked.count(), road.typed_while_unlocked) << typed_unlocked;

        bridge->lock();
        auto stored_locked = stored.locate_copies();
        EXPECT_EQ(stored_locked.count(), 0u) << stored_locked;
        auto typed_locked = typed.locate_copies();
        EXPECT_EQ(typed_locked.count(), 0u) << typed_locked;
    }
}

}  // namespace
}  // namespace quorvane::test
