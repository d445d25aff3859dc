#pragma once
// Waiting for a condition in the desktop tests: checked every 20 ms until it holds or a minute has gone
// (a guard against a hung test, never a measurement).

#include <chrono>
#include <thread>

namespace quorvane::test {

inline constexpr auto hang_guard = std::chrono::seconds(60);

// True once the predicate holds; its last answer when the guard runs out.
template <class Predicate>
bool wait_until(Predicate predicate) {
    auto deadline = std::chrono::steady_clock::now() + hang_guard;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

}  // namespace quorvane::test
