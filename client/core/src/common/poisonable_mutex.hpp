#pragma once
// A blocking lock around one value that breaks for good when a holder fails inside: a guard destroyed
// while an exception unwinds marks the lock poisoned, and every later lock() is refused.
//
// Each release of a guard that could change the value counts one change; a reading guard (const access)
// counts none. A reader that saw the same count before sees the value as it was then, so what it derived
// from the value may be reused:
//
//   auto reading = mutex.lock_reading();        // const T&
//   if (reading && mutex.changes() != seen) rebuild(**reading);

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvane {

struct PoisonError {
    static constexpr std::string_view message = "poisoned lock: another task failed inside";
    std::string_view text() const { return message; }
};

template <class T>
class PoisonableMutex {
public:
    // A holder of the lock; `Value` is T, or const T for a reader whose release counts no change.
    template <class Value>
    class BasicGuard {
    public:
        BasicGuard(BasicGuard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_lock_(other.exceptions_at_lock_) {}
        BasicGuard& operator=(BasicGuard&&) = delete;
        BasicGuard(const BasicGuard&) = delete;
        ~BasicGuard() {
            if (owner_ == nullptr) return;
            if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_.store(true);
            if constexpr (!std::is_const_v<Value>) owner_->changes_.fetch_add(1, std::memory_order_relaxed);
            owner_->mutex_.unlock();
        }

        Value& operator*() const { return owner_->value_; }
        Value* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonableMutex;
        explicit BasicGuard(PoisonableMutex& owner) : owner_(&owner), exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonableMutex* owner_;
        int exceptions_at_lock_;
    };
    using Guard = BasicGuard<T>;
    using ReadGuard = BasicGuard<const T>;

    template <class... Args>
    explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Waits as long as another holder keeps the lock.
    std::expected<Guard, PoisonError> lock() { return locked<Guard>(); }
    // The same, for const access only.
    std::expected<ReadGuard, PoisonError> lock_reading() { return locked<ReadGuard>(); }

    bool is_poisoned() const { return poisoned_.load(); }

    // The releases of changing guards so far; read it while holding the lock.
    std::uint64_t changes() const { return changes_.load(std::memory_order_relaxed); }

private:
    template <class Holder>
    std::expected<Holder, PoisonError> locked() {
        mutex_.lock();
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::unexpected(PoisonError{});
        }
        return Holder(*this);
    }

    std::mutex mutex_;
    std::atomic<bool> poisoned_ = false;
    std::atomic<std::uint64_t> changes_ = 0;
    T value_;
};

}  // namespace quorvane
