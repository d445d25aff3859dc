#pragma once
// A reader-writer lock around one value that breaks for good when a holder fails inside: a guard destroyed
// while an exception unwinds marks the lock poisoned, and every later lock() is refused.
//
// Writers are serialised among themselves by a writer mutex held for the whole of their guard, and hold
// the value exclusively; readers (lock_reading, const access) share it with each other. A writer whose
// work only reads the value for a while (saving it, say) may let readers in through its gate meanwhile:
// it keeps the writer mutex, so no other writer comes between, and it is exclusive again before it
// changes anything. The shared part prefers writers, so a stream of readers cannot starve the short
// exclusive part of a writer. Readers run together: what a reader keeps beside the value (what it derived
// from it, say) needs a lock of its own.
//
// Each release of a guard that could change the value counts one change; a reading guard counts none. A
// reader that saw the same count before sees the value as it was then, so what it derived from the value
// may be reused:
//
//   auto reading = mutex.lock_reading();        // const T&
//   if (reading && mutex.changes() != seen) rebuild(**reading);

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorvane {

struct PoisonError {
    static constexpr std::string_view message = "poisoned lock: another task failed inside";
    std::string_view text() const { return message; }
};

// The lock itself, without the value: the shared part a pthread reader-writer lock preferring writers,
// the writer mutex beside it.
class ReaderWriterLock {
public:
    ReaderWriterLock() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&shared_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~ReaderWriterLock() { pthread_rwlock_destroy(&shared_); }
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lock_writer() {
        writer_.lock();
        pthread_rwlock_wrlock(&shared_);
        writer_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock_writer() {
        writer_thread_.store(std::thread::id(), std::memory_order_relaxed);
        pthread_rwlock_unlock(&shared_);
        writer_.unlock();
    }
    void lock_reader() { pthread_rwlock_rdlock(&shared_); }
    void unlock_reader() { pthread_rwlock_unlock(&shared_); }

    // For the writer holding the lock exclusively on this thread: readers may come in until
    // exclude_readers(). False, and nothing done, on any other thread or while readers are already in.
    bool admit_readers() {
        if (writer_thread_.load(std::memory_order_relaxed) != std::this_thread::get_id() || admitting_) return false;
        admitting_ = true;
        pthread_rwlock_unlock(&shared_);
        pthread_rwlock_rdlock(&shared_);
        return true;
    }
    // Exclusive again, once the readers that came in have left.
    void exclude_readers() {
        pthread_rwlock_unlock(&shared_);
        pthread_rwlock_wrlock(&shared_);
        admitting_ = false;
    }

private:
    pthread_rwlock_t shared_;  // first, so that a benchmark can watch it by the lock's address
    std::mutex writer_;
    std::atomic<std::thread::id> writer_thread_;
    bool admitting_ = false;  // touched only by the writer
};

// What a value kept in a PoisonableMutex may hold to let readers in while its writer only reads it. A
// copy of the value opens no gate: copying or assigning leaves each gate where it was, and a value
// outside the lock has a closed one.
class ReadersGate {
public:
    ReadersGate() = default;
    explicit ReadersGate(ReaderWriterLock& lock) : lock_(&lock) {}
    ReadersGate(const ReadersGate&) {}
    ReadersGate& operator=(const ReadersGate&) { return *this; }
    // Opens this gate on the lock `source` belongs to.
    void open_like(const ReadersGate& source) { lock_ = source.lock_; }

    // Readers are in for the life of the returned object, when the caller is the writer holding the lock.
    class Admitted {
    public:
        explicit Admitted(ReaderWriterLock* lock) : lock_(lock != nullptr && lock->admit_readers() ? lock : nullptr) {}
        ~Admitted() {
            if (lock_ != nullptr) lock_->exclude_readers();
        }
        Admitted(const Admitted&) = delete;
        Admitted& operator=(const Admitted&) = delete;
        bool readers_in() const { return lock_ != nullptr; }

    private:
        ReaderWriterLock* lock_;
    };
    Admitted admit_readers() const { return Admitted(lock_); }

private:
    ReaderWriterLock* lock_ = nullptr;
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
            if constexpr (is_reader) {
                owner_->lock_.unlock_reader();
            } else {
                owner_->changes_.fetch_add(1, std::memory_order_release);
                owner_->lock_.unlock_writer();
            }
        }

        Value& operator*() const { return owner_->value_; }
        Value* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonableMutex;
        static constexpr bool is_reader = std::is_const_v<Value>;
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

    // Waits as long as another writer keeps the lock, then until the readers inside have left.
    std::expected<Guard, PoisonError> lock() { return locked<Guard>(); }
    // Const access beside other readers; waits only while a writer holds the value exclusively.
    std::expected<ReadGuard, PoisonError> lock_reading() { return locked<ReadGuard>(); }

    bool is_poisoned() const { return poisoned_.load(); }

    // The releases of changing guards so far; read it while holding the lock, or to learn whether a
    // change has been released since a count seen earlier.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

    // The gate the value may keep, through which this lock's writer lets readers in.
    ReadersGate readers_gate() { return ReadersGate(lock_); }

private:
    template <class Holder>
    std::expected<Holder, PoisonError> locked() {
        if constexpr (Holder::is_reader) lock_.lock_reader();
        else lock_.lock_writer();
        if (poisoned_.load()) {
            if constexpr (Holder::is_reader) lock_.unlock_reader();
            else lock_.unlock_writer();
            return std::unexpected(PoisonError{});
        }
        return Holder(*this);
    }

    ReaderWriterLock lock_;  // first, so that a benchmark can watch it by the lock's address
    std::atomic<bool> poisoned_ = false;
    std::atomic<std::uint64_t> changes_ = 0;
    T value_;
};

}  // namespace quorvane
