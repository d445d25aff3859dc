// What readers and followers of the shared store see while a write saves, and what a save killed midway
// leaves on disk. Saves are held at their file write by an injected writer; nothing here is timed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/held_write.hpp"
#include "support/name_follower.hpp"
#include "support/sandbox.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {
namespace {

using test::NameFollower;

constexpr std::string_view passphrase = "pass";

Profile local(std::string id, std::string name) {
    return Profile{std::move(id), std::move(name), "",           "",
                   std::nullopt,  std::nullopt,    std::nullopt, ProfileKind::local};
}

class VaultStoreSavingTest : public ::testing::Test {
protected:
    VaultStoreSavingTest() : store(new_shared_vault_store(sandbox.vault_path())) {
        auto guard = store->lock();
        EXPECT_TRUE(open_or_create_vault(**guard, passphrase));
        EXPECT_TRUE(upsert_profile(**guard, local("a", "first")));
        (*guard)->data.contours["a"].edit().revision = 4;
        (*guard)->data.resource_import_receipts["a:1"] = "receipt";
        EXPECT_TRUE(save_vault_file(**guard));
    }

    // What a fresh store opens from the file.
    VaultData on_disk() const {
        VaultStore fresh = new_vault_store(sandbox.vault_path());
        auto opened = open_or_create_vault(fresh, passphrase);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
        return fresh.data;
    }

    test::Sandbox sandbox;
    SharedVaultStore store;
    test::HeldWrite held;
};

struct ProfileParts {
    bool profile = false, contour = false, receipt = false;
    bool operator==(const ProfileParts&) const = default;
};

ProfileParts parts_of(const VaultData& data) {
    return {!data.profiles.empty() && data.profiles.front().id == "a", data.contours.contains("a"),
            data.resource_import_receipts.contains("a:1")};
}

// The removal of a profile takes its contour and receipts along. A reader that comes while the save is
// held sees the state before it, whole; the file still holds it too. Once the writer is done, readers and
// the file hold the new state, all of it.
TEST_F(VaultStoreSavingTest, AReaderDuringASaveSeesTheStateBeforeItUntilTheWriteIsDone) {
    (*store->lock())->services.write_file = held.writer();
    std::expected<void, VaultError> removed;
    std::thread writer([&] { removed = remove_profile_record(**store->lock(), "a"); });
    held.wait_reached();

    EXPECT_EQ(parts_of((**store->lock_reading()).data), (ProfileParts{true, true, true}));
    EXPECT_EQ(parts_of(on_disk()), (ProfileParts{true, true, true}));

    held.release();
    writer.join();
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_EQ(parts_of(on_disk()), (ProfileParts{false, false, false}));
    EXPECT_EQ(parts_of((**store->lock_reading()).data), (ProfileParts{false, false, false}));
}

// A failed save leaves what the write's rules say: a profile edit is kept in memory (and seen once the writer
// is done, never before), the file byte for byte as before.
TEST_F(VaultStoreSavingTest, AFailedSaveShowsItsKeptChangeOnlyOnceTheWriterIsDone) {
    const Bytes before = test::read_file(sandbox.vault_path());
    (*store->lock())->services.write_file = held.writer(VaultError::io("disk full"));
    std::expected<void, VaultError> renamed;
    std::thread writer([&] { renamed = rename_profile_record(**store->lock(), "a", "second"); });
    held.wait_reached();
    EXPECT_EQ(find_profile(**store->lock_reading(), "a")->name, "first");
    held.release();
    writer.join();
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().text(), "cannot access vault file: disk full");
    EXPECT_EQ(test::read_file(sandbox.vault_path()), before);
    EXPECT_EQ(find_profile(**store->lock_reading(), "a")->name, "second");
}

// A writer that changes nothing commits no version; one that changes something commits one, holding the
// contours it did not touch as the very records the version before held.
TEST_F(VaultStoreSavingTest, OnlyAChangeMakesAVersionAndItSharesWhatItDidNotTouch) {
    (*store->lock())->data.contours["b"] = Contour{.revision = 7};
    auto first = store->committed();
    { auto guard = store->lock(); }
    EXPECT_EQ(store->committed(), first);
    ASSERT_TRUE(rename_profile_record(**store->lock(), "a", "second"));
    auto second = store->committed();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->store.data.contours.at("a").shares_with(first->store.data.contours.at("a")));
    EXPECT_EQ(find_profile(first->store, "a")->name, "first");  // a held version never changes
    EXPECT_EQ(second->store.data.contours.at("b")->revision, 7);
}

// A follower is prepared from the state a save writes, once per state, and put in place only once the writer
// is done: after a save, after a failed save whose change memory keeps, after an unlock; a lock drops it.
TEST_F(VaultStoreSavingTest, FollowersTakeOnlyCommittedStates) {
    NameFollower names;
    store->followers().add(names.follower);
    (*store->lock())->services.write_file = held.writer();
    std::thread writer([&] { EXPECT_TRUE(rename_profile_record(**store->lock(), "a", "second")); });
    held.wait_reached();
    EXPECT_EQ(names.current(), std::nullopt);
    held.release();
    writer.join();
    EXPECT_EQ(names.current(), "second");

    (*store->lock())->services.write_file = [](const std::filesystem::path&,
                                               ByteView) -> std::expected<void, VaultError> {
        return std::unexpected(VaultError::io("disk full"));
    };
    EXPECT_FALSE(rename_profile_record(**store->lock(), "a", "third"));
    EXPECT_EQ(names.current(), "third");

    (*store->lock())->services.write_file = write_vault_file;
    lock_vault_store(**store->lock());
    EXPECT_EQ(names.current(), std::nullopt);
    ASSERT_TRUE(open_or_create_vault(**store->lock(), passphrase));
    EXPECT_EQ(names.current(), "second");
    lock_vault_store(**store->lock());
    EXPECT_EQ(names.current(), std::nullopt);
    EXPECT_EQ(names.prepared, (std::vector<std::string>{"second", "third", "second"}));

    names.follower.reset();  // a follower let go is no longer prepared
    ASSERT_TRUE(open_or_create_vault(**store->lock(), passphrase));
    EXPECT_EQ(names.prepared.size(), 3u);
}

// A follower that fails (no memory for its copy) costs its value only: the write is saved and answered, the
// store stays usable, and readers see the new state.
TEST_F(VaultStoreSavingTest, AFailingFollowerLeavesTheStoreUsable) {
    auto failing = std::make_shared<StateFollower>();
    failing->prepare = [](const std::shared_ptr<const StoreVersion>&) -> std::function<void()> {
        throw std::bad_alloc();
    };
    failing->drop = [] {};
    store->followers().add(failing);
    ASSERT_TRUE(rename_profile_record(**store->lock(), "a", "second"));
    ASSERT_TRUE(rename_profile_record(**store->lock(), "a", "third"));
    EXPECT_FALSE(store->is_poisoned());
    EXPECT_EQ(find_profile(**store->lock_reading(), "a")->name, "third");
    EXPECT_EQ(on_disk().profiles.front().name, "third");
}

// A child saves a counter in a loop through the shared store and tells each confirmed save; it is
// killed at a held save (before the file write) or wherever it happens to be. The vault then opens and
// holds the last confirmed count, or the one after it whose save was under way.
class KilledDuringSave : public VaultStoreSavingTest {
protected:
    struct Outcome {
        int confirmed = 0;  // the last count the child was told was saved
        int on_disk = 0;
    };

    // `hold_at` > 0 makes the child stop at the file write of that count; else it is killed once
    // `kill_after` saves were confirmed.
    Outcome run_child(int hold_at, int kill_after) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            save_forever(fds[1], hold_at);
        }
        ::close(fds[1]);
        Outcome outcome;
        int told = 0;
        while (::read(fds[0], &told, sizeof told) == sizeof told) {
            if (told < 0 || told >= kill_after) break;
            outcome.confirmed = told;
        }
        if (told > 0) outcome.confirmed = told;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        while (::read(fds[0], &told, sizeof told) == sizeof told) {
            if (told > 0) outcome.confirmed = told;
        }
        ::close(fds[0]);
        VaultData disk = on_disk();
        EXPECT_EQ(disk.profiles.size(), 1u);
        outcome.on_disk = disk.profiles.empty() ? -1 : std::stoi(disk.profiles.front().name);
        return outcome;
    }

    [[noreturn]] void save_forever(int out, int hold_at) {
        SharedVaultStore saving = new_shared_vault_store(sandbox.vault_path());
        if (!open_or_create_vault(**saving->lock(), passphrase)) _exit(2);
        (*saving->lock())->services.write_file = [out, hold_at, count = 0](const std::filesystem::path& path,
                                                                           ByteView image) mutable {
            if (++count == hold_at) {
                const int holding = -1;
                if (::write(out, &holding, sizeof holding) != sizeof holding) _exit(3);
                for (;;) ::pause();
            }
            return write_vault_file(path, image);
        };
        for (int count = 1;; ++count) {
            if (!rename_profile_record(**saving->lock(), "a", std::to_string(count))) _exit(4);
            if (::write(out, &count, sizeof count) != sizeof count) _exit(5);
        }
    }
};

TEST_F(KilledDuringSave, AtAHeldSaveTheVaultHoldsTheLastConfirmedState) {
    Outcome outcome = run_child(5, 1000);
    EXPECT_EQ(outcome.confirmed, 4);
    EXPECT_EQ(outcome.on_disk, 4);
}

TEST_F(KilledDuringSave, AnywhereTheVaultHoldsTheLastConfirmedStateOrTheNext) {
    std::mt19937 pick(20240601);
    for (int round = 0; round < 8; ++round) {
        Outcome outcome = run_child(0, 1 + static_cast<int>(pick() % 6));
        EXPECT_GE(outcome.confirmed, 1);
        EXPECT_TRUE(outcome.on_disk == outcome.confirmed || outcome.on_disk == outcome.confirmed + 1)
            << "confirmed " << outcome.confirmed << ", on disk " << outcome.on_disk;
    }
}

}  // namespace
}  // namespace quorvane
