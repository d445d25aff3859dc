// The shared store's commits at their edges: writes that change nothing, followers that fail in every way a
// follower can, and commits that find no memory. Allocations fail where a test arms them (the program's
// allocation watch); nothing here is timed.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/failing_allocation.hpp"
#include "support/name_follower.hpp"
#include "support/sandbox.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {
namespace {

using test::FailingAllocations;
using test::NameFollower;

constexpr std::string_view passphrase = "pass";

class VaultStoreFaultsTest : public ::testing::Test {
protected:
    VaultStoreFaultsTest() {
        auto guard = store->lock();
        EXPECT_TRUE(open_or_create_vault(**guard, passphrase));
        EXPECT_TRUE(upsert_profile(**guard, Profile{.id = "a", .name = "first", .fingerprint = "ab:cd"}));
    }

    std::string read_name() { return find_profile(**store->lock_reading(), "a")->name; }

    std::string name_on_disk() const {
        VaultStore fresh = new_vault_store(sandbox.vault_path());
        EXPECT_TRUE(open_or_create_vault(fresh, passphrase));
        return fresh.data.profiles.empty() ? "none" : fresh.data.profiles.front().name;
    }

    test::Sandbox sandbox;
    SharedVaultStore store = new_shared_vault_store(sandbox.vault_path());
};

// A save of a state equal to the committed one writes the file and publishes nothing: no version, and no
// follower derives a copy of it.
TEST_F(VaultStoreFaultsTest, AWriteThatChangesNothingMakesNoVersionAndDerivesNothing) {
    NameFollower names;
    store->followers().add(names.follower);
    ASSERT_TRUE(rename_profile_record(**store->lock(), "a", "second"));
    ASSERT_EQ(names.prepared_count(), 1u);
    struct Case {
        const char* name;
        std::function<std::expected<void, VaultError>(VaultStore&)> write;
    };
    const Case cases[] = {
        {"the same profile upserted", [](VaultStore& s) { return upsert_profile(s, *find_profile(s, "a")); }},
        {"the same fingerprint saved again",
         [](VaultStore& s) {
             s.data.profiles.front().fingerprint = "ab:cd";
             return save_vault_file(s);
         }},
        {"the vault saved again after its file went",
         [&](VaultStore& s) {
             std::filesystem::remove(sandbox.vault_path());
             return open_or_create_vault(s, passphrase);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = store->committed();
        auto written = c.write(**store->lock());
        ASSERT_TRUE(written) << written.error().text();
        EXPECT_EQ(store->committed(), before);
        EXPECT_EQ(names.prepared_count(), 1u);
        EXPECT_EQ(names.current(), "second");
        EXPECT_EQ(name_on_disk(), "second");
    }
}

// A follower that throws, a std::exception or anything else, wherever the store calls it, costs its own
// value only: the write is saved and answered, readers and the other followers follow it, and a lock still
// drops every value.
TEST_F(VaultStoreFaultsTest, AFollowerThatThrowsAnythingCostsOnlyItsOwnValue) {
    struct Fault {
        const char* name;
        std::function<void(StateFollower&)> make;
    };
    const Fault faults[] = {
        {"it throws while deriving",
         [](StateFollower& f) { f.prepare = [](const auto&) -> std::function<void()> { throw 42; }; }},
        {"its value throws as it is put in place",
         [](StateFollower& f) { f.prepare = [](const auto&) -> std::function<void()> { return [] { throw 42; }; }; }},
        {"it throws when dropped", [](StateFollower& f) { f.drop = [] { throw std::runtime_error("drop"); }; }},
        {"it throws something else when dropped", [](StateFollower& f) { f.drop = [] { throw 42; }; }},
    };
    int round = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        auto faulty = std::make_shared<StateFollower>();
        faulty->prepare = [](const auto&) -> std::function<void()> { return [] {}; };
        faulty->drop = [] {};
        fault.make(*faulty);
        NameFollower names;
        store->followers().add(faulty);
        store->followers().add(names.follower);

        const std::string name = "renamed " + std::to_string(++round);
        std::expected<void, VaultError> renamed;
        EXPECT_NO_THROW(renamed = rename_profile_record(**store->lock(), "a", name));
        EXPECT_TRUE(renamed);
        ASSERT_FALSE(store->is_poisoned());
        EXPECT_EQ(read_name(), name);
        EXPECT_EQ(names.current(), name);
        EXPECT_EQ(name_on_disk(), name);

        lock_vault_store(**store->lock());
        ASSERT_FALSE(store->is_poisoned());
        EXPECT_FALSE(store->committed()->store.key);
        EXPECT_EQ(names.current(), std::nullopt);
        ASSERT_TRUE(open_or_create_vault(**store->lock(), passphrase));
    }
}

// The followers derive on a task of their own beside the sealing: with no memory there (not even to list the
// followers), the save is written, answered and committed all the same, and only the values are missing.
TEST_F(VaultStoreFaultsTest, NoMemoryWhereTheFollowersDeriveCostsOnlyTheirValues) {
    NameFollower names;
    store->followers().add(names.follower);
    std::expected<void, VaultError> renamed;
    {
        FailingAllocations failing(FailingAllocations::on_other_threads);
        EXPECT_NO_THROW(renamed = rename_profile_record(**store->lock(), "a", "second"));
    }
    EXPECT_TRUE(renamed);
    ASSERT_FALSE(store->is_poisoned());
    EXPECT_EQ(read_name(), "second");
    EXPECT_EQ(name_on_disk(), "second");
    EXPECT_EQ(names.current(), std::nullopt);
}

// A commit that finds no memory for its version leaves readers behind only until the next of them: the first
// reader that finds the writer's lock free commits the store.
TEST_F(VaultStoreFaultsTest, ACommitThatFoundNoMemoryIsMadeByTheNextReader) {
    {
        std::optional<FailingAllocations> failing;
        auto guard = store->lock();
        (*guard)->data.profiles.front().name = "second";
        failing.emplace(FailingAllocations::on_this_thread);
    }  // the guard's commit finds no memory
    ASSERT_FALSE(store->is_poisoned());
    EXPECT_EQ(read_name(), "second");
}

// A lock commits whatever memory is left (its version was made beforehand, and the followers' values are
// dropped without allocating), and even when its holder fails after it: locking only removes.
TEST_F(VaultStoreFaultsTest, ALockReachesTheReadersAndTheFollowersWhateverHappensAfterIt) {
    struct Way {
        const char* name;
        bool holder_fails;  // else the guard's commit finds no memory
    };
    for (const Way way : {Way{"no memory for the commit", false}, Way{"the holder fails after the lock", true}}) {
        SCOPED_TRACE(way.name);
        SharedVaultStore shared = new_shared_vault_store(sandbox.vault_path());
        ASSERT_TRUE(open_or_create_vault(**shared->lock(), passphrase));
        NameFollower names;
        shared->followers().add(names.follower);
        ASSERT_TRUE(rename_profile_record(**shared->lock(), "a", "second"));
        std::weak_ptr<const StoreVersion> unlocked = shared->committed();
        try {
            std::optional<FailingAllocations> failing;
            auto guard = shared->lock();
            lock_vault_store(**guard);
            if (way.holder_fails) throw std::runtime_error("a fault after the lock");
            failing.emplace(FailingAllocations::on_this_thread);
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(shared->is_poisoned(), way.holder_fails);
        EXPECT_TRUE(unlocked.expired());
        EXPECT_FALSE(shared->committed()->store.key);
        EXPECT_TRUE(shared->committed()->store.data.profiles.empty());
        EXPECT_FALSE(shared->unlocked_flag()->load());
        EXPECT_EQ(names.current(), std::nullopt);
    }
}

}  // namespace
}  // namespace quorvane
