/*
 * Checks the commands that create, unlock, lock and describe a vault, on a real file in a
 * temporary folder. The commands share one store behind a lock, and each answers with the status
 * JSON or an error text, which the tests compare whole. Unlocking creates the file if there is
 * none and otherwise reads it, so data changed in memory survives a lock only if it was saved
 * first. Once a holder has failed inside the store lock, every command answers that the vault is
 * busy.
 */
#include "commands/vault_cmds.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/broken_lock.hpp"
#include "support/sandbox.hpp"
#include "support/secret_scan.hpp"

namespace quorvane {
namespace {

class VaultCommandsTest : public ::testing::Test {
protected:
    // The status text as the page receives it, or the error text.
    static std::string text(const CommandResult& result) { return result ? result->dump() : result.error(); }

    // Declared before the store, which takes its path from it. Members are built in this order and
    // destroyed in reverse, so the folder outlives the store.
    test::Sandbox sandbox;
    SharedVaultStore state = new_shared_vault_store(sandbox.vault_path());
};

constexpr std::string_view locked_first_run = R"({"contours":[],"first_run":true,"locked":true,"profiles":[]})";

// Walks one store through its states in order: no file, created, locked, locked again, wrong
// passphrase. Each step relies on the state the one before it left.
TEST_F(VaultCommandsTest, AFreshFolderReadsAsALockedFirstRunUntilUnlockCreatesTheVault) {
    EXPECT_EQ(text(vault_status(state)), locked_first_run);
    EXPECT_EQ(text(try_auto_unlock(state)), locked_first_run);

    EXPECT_EQ(text(unlock_vault(state, "pass")), R"({"contours":[],"first_run":false,"locked":false,"profiles":[]})");
    EXPECT_TRUE(std::filesystem::exists(sandbox.vault_path()));

    EXPECT_EQ(text(lock_vault(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");
    // A second lock on a locked store is no error and gives the same status.
    EXPECT_EQ(text(lock_vault(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");
    EXPECT_EQ(text(try_auto_unlock(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");

    // A failed unlock must leave the store locked; the status after it shows that nothing was half
    // opened.
    EXPECT_EQ(text(unlock_vault(state, "wrong")), "wrong passphrase or corrupt vault");
    EXPECT_EQ(text(vault_status(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");
}

TEST_F(VaultCommandsTest, TheStatusSummarisesProfilesAndContoursWithoutSecrets) {
    ASSERT_TRUE(unlock_vault(state, "pass"));
    {
        // The guard lives in its own block because the commands below take the same lock and would
        // wait for it.
        auto guard = lock_store(state);
        ASSERT_TRUE(guard);
        VaultStore& store = **guard;
        ASSERT_TRUE(upsert_profile(store, Profile{"z1", "Узел", "https://n:8443", "ann", "ab", "TOKEN-SECRET",
                                                  "PASSWORD-SECRET", ProfileKind::remote}));
        ASSERT_TRUE(upsert_profile(
            store, Profile{"a1", "local", "", "local", std::nullopt, std::nullopt, std::nullopt, ProfileKind::local}));
        Snapshot snapshot;
        snapshot.revision = 3;
        // One of three planted values that contain the word SECRET; the other two are the token
        // and password of profile z1.
        snapshot.sites.push_back(CachedSite{{1, "https://s", "u", "c", "u"}, "SITE-SECRET"});
        ASSERT_TRUE(write_snapshot_to_contour(store, "b", snapshot, "fp"));
        ASSERT_TRUE(write_snapshot_to_contour(store, "a", snapshot, std::nullopt));
        // The stamps are set by hand to single letters, so that the expected text can be compared
        // exactly.
        store.data.contours["a"].edit().fetched_at = "f";
        store.data.contours["a"].edit().checked_at = "c";
        store.data.contours["b"].edit().fetched_at = "g";
        store.data.contours["b"].edit().checked_at = "";
        // Locking drops the data in memory, so the last unlock of this test can only show what was
        // saved here.
        ASSERT_TRUE(save_vault_file(store));
    }
    // Profiles keep the order they were added in, z1 before a1, while contours are ordered by id:
    // a comes first although b was written first.
    const std::string expected =
        R"({"contours":[{"checked_at":"c","fetched_at":"f","profile_id":"a","revision":3},)"
        R"({"checked_at":"","fetched_at":"g","profile_id":"b","revision":3}],"first_run":false,"locked":false,)"
        R"("profiles":[{"fingerprint":"ab","id":"z1","kind":"remote","name":"Узел","server_url":"https://n:8443","username":"ann"},)"
        R"({"fingerprint":null,"id":"a1","kind":"local","name":"local","server_url":"","username":"local"}]})";
    // On a store that is already open, try_auto_unlock changes nothing and reports the same status
    // as vault_status.
    for (const auto& result : {vault_status(state), try_auto_unlock(state)}) {
        const std::string status = text(result);
        EXPECT_EQ(status, expected);
        EXPECT_EQ(status.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(text(lock_vault(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");
    EXPECT_EQ(text(unlock_vault(state, "pass")), expected);
}

TEST_F(VaultCommandsTest, AnUnreadableVaultPathIsNoFirstRunAndUnlockSaysWhy) {
    // A plain file stands where the vault's folder belongs, so looking up the path fails with
    // another error than "no such file". That does not prove that there is no vault, so first_run
    // stays false.
    test::write_file(sandbox.root() / "data", as_bytes("not a folder"));
    EXPECT_EQ(text(vault_status(state)), R"({"contours":[],"first_run":false,"locked":true,"profiles":[]})");
    EXPECT_EQ(text(unlock_vault(state, "pass")), "cannot access vault file: Not a directory");
}

TEST_F(VaultCommandsTest, AfterAHolderFailedInsideEveryCommandAnswersBusy) {
    ASSERT_TRUE(unlock_vault(state, "pass"));
    // The exception destroys the guard while the stack unwinds, which marks the lock as broken. It
    // is caught inside the thread, because one that leaves a thread ends the process.
    std::thread failing([&] {
        try {
            auto guard = lock_store(state);
            throw std::runtime_error("a fault while holding the store");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    const std::string busy = "vault is busy: poisoned lock: another task failed inside";
    EXPECT_EQ(text(vault_status(state)), busy);
    EXPECT_EQ(text(unlock_vault(state, "pass")), busy);
    EXPECT_EQ(text(try_auto_unlock(state)), busy);
    EXPECT_EQ(text(lock_vault(state)), busy);
    EXPECT_EQ(lock_store(state).error(), busy);
}

// Locking only removes: on a broken store lock the lock answers busy, as every command does, and the key and
// the data go all the same; no version keeps them, and no copy of a stored password stays in memory.
TEST_F(VaultCommandsTest, ALockOnABrokenStoreLockAnswersBusyAndStillDropsTheKeyAndTheData) {
    const test::SplitSecret secret(73);
    ASSERT_TRUE(unlock_vault(state, "pass"));
    {
        auto guard = lock_store(state);
        ASSERT_TRUE(guard);
        // The account is moved into the store, not copied, so that the test does not keep a second
        // account with the password for the count below.
        PersonalAccount account{.id = 7, .profile_id = "local", .name = "mail", .password = secret.text()};
        (*guard)->data.personal_accounts.edit().push_back(std::move(account));
    }
    // A weak pointer does not keep the version alive. When it has expired later, the last owner
    // has let go of the unlocked version.
    std::weak_ptr<const StoreVersion> unlocked = state->committed();
    ASSERT_TRUE(unlocked.lock()->store.key);
    test::break_store_lock(state);

    EXPECT_EQ(text(lock_vault(state)), "vault is busy: poisoned lock: another task failed inside");
    EXPECT_TRUE(unlocked.expired());
    // The committed version and the unlocked flag are read directly, since every command now
    // answers busy and could not show them.
    EXPECT_FALSE(state->committed()->store.key);
    EXPECT_FALSE(state->unlocked_flag()->load());
    auto copies = secret.locate_copies();
    EXPECT_EQ(copies.count(), 0u) << copies;
    EXPECT_EQ(text(vault_status(state)), "vault is busy: poisoned lock: another task failed inside");
}

TEST(CommandFrame, EnsureUnlockedRefusesALockedStore) {
    VaultStore store = new_vault_store("/nowhere/vault.bin");
    EXPECT_EQ(ensure_unlocked(store).error().text(), "vault is locked");
    // A default key is enough: the check asks whether a key is present, not whether it fits a
    // vault.
    store.key = VaultKey{};
    EXPECT_TRUE(ensure_unlocked(store));
}

}  // namespace
}  // namespace quorvane
