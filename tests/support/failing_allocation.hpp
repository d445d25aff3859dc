#pragma once
// The program's global operator new and delete, with allocations that fail while a test says so: include
// this header in exactly one source file of a test executable of its own.
//
//   {
//       test::FailingAllocations failing(test::FailingAllocations::on_this_thread);
//       ...                                  // every operator new on this thread throws std::bad_alloc
//   }

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace quorvane::test {

class FailingAllocations {
public:
    enum Where { on_this_thread, on_other_threads };

    explicit FailingAllocations(Where where) {
        armed_by().store(std::this_thread::get_id());
        mode().store(where == on_this_thread ? 1 : 2);
    }
    ~FailingAllocations() { mode().store(0); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    static bool fails_here() {
        const int now = mode().load();
        if (now == 0) return false;
        return (std::this_thread::get_id() == armed_by().load()) == (now == 1);
    }

private:
    static std::atomic<int>& mode() {
        static std::atomic<int> value{0};
        return value;
    }
    static std::atomic<std::thread::id>& armed_by() {
        static std::atomic<std::thread::id> value{};
        return value;
    }
};

namespace failing_allocation {
inline void* allocate(std::size_t size) {
    if (FailingAllocations::fails_here()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace failing_allocation

}  // namespace quorvane::test

void* operator new(std::size_t size) { return quorvane::test::failing_allocation::allocate(size); }
void* operator new[](std::size_t size) { return quorvane::test::failing_allocation::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
