#pragma once
// A lock around one value that breaks for good when a holder fails inside: a guard destroyed while an
// exception unwinds marks the lock poisoned, and every later lock() is refused.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvane {

struct PoisonError {
    static constexpr std::string_view message = "poisoned lock: another task failed inside";
    std::string_view text() const { return message; }
};

template <class T>
class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_lock_(other.exceptions_at_lock_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (owner_ == nullptr) return;
            if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_.store(true);
            owner_->mutex_.unlock();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex& owner) : owner_(&owner), exceptions_at_lock_(std::uncaught_exceptions()) {}

        PoisonableMutex* owner_;
        int exceptions_at_lock_;
    };

    template <class... Args>
    explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Waits as long as another holder keeps the lock.
    std::expected<Guard, PoisonError> lock() {
        mutex_.lock();
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::unexpected(PoisonError{});
        }
        return Guard(*this);
    }

    // The lock when it is free and not broken; never waits.
    std::optional<Guard> try_lock() {
        if (!mutex_.try_lock()) return std::nullopt;
        if (poisoned_.load()) {
            mutex_.unlock();
            return std::nullopt;
        }
        return Guard(*this);
    }

    // Waits as lock() does, and holds the value even when the lock is broken (it stays broken): for a holder
    // that only removes what the value keeps.
    Guard lock_even_if_poisoned() {
        mutex_.lock();
        return Guard(*this);
    }

    bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_ = false;
    T value_;
};

}  // namespace quorvane
