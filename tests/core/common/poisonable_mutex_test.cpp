/*
 * Exercises a mutex that owns its value and hands out a guard or an error. A guard destroyed by an
 * exception thrown while it was held poisons the lock for later callers, while one taken and
 * dropped inside a cleanup that is already unwinding does not.
 */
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
        // The exception must be caught inside the thread, as one that leaves a thread's function
        // ends the process. The guard dies on the way to the handler, which is what poisons the
        // lock.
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
    // Its destructor locks while "elsewhere" is already in flight, so an exception merely being
    // active must not count as a failure of this holder.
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
        // Both guards end with this block; the lock below would otherwise wait on its own thread.
        auto first = value.lock();
        auto moved = std::move(*first);
        *moved = 5;
    }
    EXPECT_EQ(**value.lock(), 5);
}

}  // namespace
}  // namespace quorvane
