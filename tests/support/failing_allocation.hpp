#pragma once
// Allocations through the global operator new that fail while a test says so, through the program's own
// allocation watch (common/heap_wipe.hpp), so that freed blocks are still wiped as in the application.
//
//   {
//       test::FailingAllocations failing(test::FailingAllocations::on_this_thread);
//       ...                                  // every operator new on this thread throws std::bad_alloc
//   }

#include <atomic>
#include <cstddef>
#include <thread>

#include "common/heap_wipe.hpp"

namespace quorvane::test {

class FailingAllocations {
public:
    enum Where { on_this_thread, on_other_threads };

    explicit FailingAllocations(Where where) {
        armed_by().store(std::this_thread::get_id());
        mode().store(where == on_this_thread ? 1 : 2);
        heap_wipe::watch_allocations(allowed);
    }
    ~FailingAllocations() {
        heap_wipe::watch_allocations(nullptr);
        mode().store(0);
    }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    static bool fails_here() {
        const int now = mode().load();
        if (now == 0) return false;
        return (std::this_thread::get_id() == armed_by().load()) == (now == 1);
    }

private:
    static bool allowed(std::size_t) noexcept { return !fails_here(); }
    static std::atomic<int>& mode() {
        static std::atomic<int> value{0};
        return value;
    }
    static std::atomic<std::thread::id>& armed_by() {
        static std::atomic<std::thread::id> value{};
        return value;
    }
};

}  // namespace quorvane::test
