#include "common/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {
namespace {

TEST(PoisonableMutex, GivesExclusiveAccessAcrossThreads) {
    PoisonableMutex<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto guard = counter.lock();
                ASSERT_TRUE(guard);
                **guard += 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(**counter.lock(), 8000);
}

TEST(PoisonableMutex, AHolderThatThrowsBreaksTheLockForGood) {
    PoisonableMutex<std::string> value("kept");
    std::thread failing([&] {
        try {
            auto guard = value.lock();
            guard.value()->append(" and changed");
            throw std::runtime_error("fault inside");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    EXPECT_TRUE(value.is_poisoned());
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto guard = value.lock();
        ASSERT_FALSE(guard);
        EXPECT_EQ(guard.error().text(), "poisoned lock: another task failed inside");
    }
}

TEST(PoisonableMutex, ALockTakenAndReleasedDuringUnwindingStaysSound) {
    PoisonableMutex<int> value(1);
    struct LocksWhileUnwinding {
        PoisonableMutex<int>& mutex;
        ~LocksWhileUnwinding() { **mutex.lock() = 2; }
    };
    try {
        LocksWhileUnwinding cleanup{value};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.is_poisoned());
    EXPECT_EQ(**value.lock(), 2);
}

TEST(PoisonableMutex, AMovedGuardReleasesOnce) {
    PoisonableMutex<int> value(0);
    {
        auto first = value.lock();
        auto moved = std::move(*first);
        *moved = 5;
    }
    EXPECT_EQ(**value.lock(), 5);
}

TEST(PoisonableMutex, OnlyAChangingGuardCountsAChange) {
    PoisonableMutex<int> value(1);
    const std::uint64_t at_start = value.changes();
    {
        auto reading = value.lock_reading();
        ASSERT_TRUE(reading);
        EXPECT_EQ(**reading, 1);
    }
    EXPECT_EQ(value.changes(), at_start);
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
    }
    EXPECT_EQ(value.changes(), at_start + 1);
    {
        auto guard = value.lock();
        auto moved = std::move(*guard);
    }
    EXPECT_EQ(value.changes(), at_start + 2);
    std::thread failing([&] {
        try {
            auto reading = value.lock_reading();
            throw std::runtime_error("fails while reading");
        } catch (const std::runtime_error&) {
        }
    });
    failing.join();
    EXPECT_FALSE(value.lock_reading());
}

// Readers hold the value together: the second reader comes in while the first still holds it (were the
// lock exclusive, this test would never end).
TEST(PoisonableMutex, ReadersReadBesideEachOther) {
    PoisonableMutex<int> value(7);
    auto first = value.lock_reading();
    ASSERT_TRUE(first);
    int seen = 0;
    std::thread second([&] { seen = **value.lock_reading(); });
    second.join();
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(**first, 7);
}

struct Gated {
    ReadersGate gate;
    std::string text;
};

// A writer opens the gate while it only reads: a reader comes in and sees the writer's edit whole; a
// second writer, waiting meanwhile, comes in only after the first has released its guard.
TEST(PoisonableMutex, AWriterLetsReadersInAndNoOtherWriterComesBetween) {
    PoisonableMutex<Gated> value;
    (*value.lock())->gate.open_like(value.readers_gate());
    bool first_done = false;
    bool second_saw_first_done = false;
    std::thread second_writer;
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
        (*guard)->text = "edited";
        second_writer = std::thread([&] {
            auto second = value.lock();
            second_saw_first_done = first_done;
            (*second)->text = "second";
        });
        {
            auto admitted = (*guard)->gate.admit_readers();
            ASSERT_TRUE(admitted.readers_in());
            std::string read;
            std::thread reader([&] { read = (**value.lock_reading()).text; });
            reader.join();
            EXPECT_EQ(read, "edited");
        }
        (*guard)->text = "edited again";  // exclusive again
        first_done = true;
    }
    second_writer.join();
    EXPECT_TRUE(second_saw_first_done);
    EXPECT_EQ((**value.lock_reading()).text, "second");
}

// The gate opens only for the writer holding the lock, once at a time; a copy of the value, a reader and
// another thread find it closed.
TEST(PoisonableMutex, TheGateOpensOnlyForTheWriterHoldingTheLock) {
    PoisonableMutex<Gated> value;
    (*value.lock())->gate.open_like(value.readers_gate());
    Gated copy = **value.lock_reading();
    EXPECT_FALSE(copy.gate.admit_readers().readers_in());
    EXPECT_FALSE((**value.lock_reading()).gate.admit_readers().readers_in());
    {
        auto guard = value.lock();
        bool elsewhere = true;
        std::thread other([&] { elsewhere = (*guard)->gate.admit_readers().readers_in(); });
        other.join();
        EXPECT_FALSE(elsewhere);
        auto admitted = (*guard)->gate.admit_readers();
        EXPECT_TRUE(admitted.readers_in());
        EXPECT_FALSE((*guard)->gate.admit_readers().readers_in());
    }
    auto guard = value.lock();
    EXPECT_TRUE((*guard)->gate.admit_readers().readers_in());
}

}  // namespace
}  // namespace quorvane
