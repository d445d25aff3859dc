#pragma once
// The one application state: the vault file's path, the decrypted payload, and the salt and key of the
// open vault. It is unlocked exactly while the key is present. Every operation here runs on the store the
// caller holds; every change ends by saving the whole vault.
//
// How readers and writers share the store (SharedStore): committed versions.
// - Writers (lock()) are serialised for the whole of their guard and work on the one working store.
// - Readers (lock_reading()) never wait and never see the working store: they hold the last committed
//   version, an immutable copy, for as long as they read it. A version shares every contour it has not
//   changed with the working store and with the versions before it (CopyOnWrite); a writer's edit copies
//   a contour only when it touches one that a version still holds.
// - A writer's guard commits when it is released: the working store becomes the next version, unless it
//   equals the committed one (a command that changed nothing, a save of an unchanged state, or a failed
//   save that put its change back, makes no version and derives nothing). So a reader sees the state
//   before a write or after it, exactly what one plain lock would show; and since a write is answered, and
//   its guard released, only after its save returned, what a reader sees of a local change is on disk, but
//   where a failed save keeps its change in memory.
// - A commit that fails (no memory for the version) is retried by the next writer at its lock and by the
//   next reader that finds the writer's lock free (a reader only tries it, never waits for it).
// - Lock always reaches the readers: each unlocked version is committed with its locked counterpart made
//   beforehand, so that committing a lock (and dropping the followers' values) allocates nothing and cannot
//   fail; a guard that goes while an exception unwinds still commits a locked store, and a lock taken on a
//   broken store lock (lock_broken_store) wipes the key and drops the data all the same.
// - The unlocked flag that readers follow without any lock (unlocked_flag()) is set as a version is
//   published, so it always agrees with what readers read.
// - Followers (the bridge's lookup view, say) derive from a version and are keyed by it: a save lets them
//   derive from the state it writes beside the sealing, and puts them in place once that state is
//   committed; a version committed without a save is derived before it is published. Lock commits a
//   version without data and drops every follower's value. A follower that fails, whatever it throws,
//   costs only its own value: never the store, never the process.
// - The version a commit replaces is freed by the writer, unless a reader still holds it: the last reader
//   then frees it, so readers that must not do slow work (a connection's loop) hand theirs on.
// A bare VaultStore (new_vault_store, or a copy) has no versions and no followers, and works exactly as the
// working store does.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/poisonable_mutex.hpp"
#include "records/snapshot.hpp"
#include "vault/vault_crypto.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_file.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

// What the store takes from outside, replaceable in tests.
struct VaultServices {
    KeyDerivation derive = derive_vault_key;
    Clock clock = system_now;
    // Writes the sealed vault image to the file; tests hold or fail it.
    std::function<std::expected<void, VaultError>(const std::filesystem::path&, ByteView)> write_file =
        write_vault_file;
};

struct StoreVersion;

// Something derived from a committed version of the store and kept beside it, read without any lock.
struct StateFollower {
    // Derives from `version` (not yet committed, perhaps not yet saved): returns what puts the derived value
    // in place, called once that version is the committed one.
    std::function<std::function<void()>(const std::shared_ptr<const StoreVersion>& version)> prepare;
    // The vault was locked: nothing derived from it may stay.
    std::function<void()> drop;
};

// The followers of one store, each held by its owner and forgotten once the owner lets it go. Adding one
// is safe from any thread; a copied store follows nobody.
class StateFollowers {
public:
    StateFollowers() = default;
    StateFollowers(const StateFollowers&) {}
    StateFollowers& operator=(const StateFollowers&) { return *this; }

    void add(std::weak_ptr<const StateFollower> follower) const;
    // What each live follower makes of `version`, in the order added; a follower that fails (no memory, or
    // anything it throws) makes nothing, and the version is derived again when it is read.
    std::vector<std::function<void()>> prepare(const std::shared_ptr<const StoreVersion>& version) const noexcept;
    // Allocates nothing, so that a lock drops every value whatever memory is left; a follower that throws
    // costs only its own drop.
    void drop() const noexcept;
    bool empty() const;

private:
    std::vector<std::shared_ptr<const StateFollower>> live() const;

    mutable std::mutex mutex_;
    mutable std::vector<std::weak_ptr<const StateFollower>> followers_;
};

// The version of the state the last save wrote (or tried to), with what the followers derived from it, and
// the version last committed (a save of a state equal to it derives nothing); the writer's own, so a copy
// of the store holds none.
class SavedVersion {
public:
    SavedVersion() = default;
    SavedVersion(const SavedVersion&) {}
    SavedVersion& operator=(const SavedVersion&) { return *this; }
    SavedVersion(SavedVersion&&) = default;
    SavedVersion& operator=(SavedVersion&&) = default;

    std::shared_ptr<const StoreVersion> version;
    std::vector<std::function<void()>> followed;
    std::shared_ptr<const StoreVersion> committed;
};

// Whether a store is unlocked, readable without its lock. Each store keeps its own: a copied or moved
// store gets a flag of its own holding the same value, and assigning a store keeps the target's flag.
class UnlockedFlag {
public:
    UnlockedFlag() = default;
    UnlockedFlag(const UnlockedFlag& other) : flag_(std::make_shared<std::atomic<bool>>(other.get())) {}
    UnlockedFlag& operator=(const UnlockedFlag& other) {
        set(other.get());
        return *this;
    }
    void set(bool unlocked) { flag_->store(unlocked, std::memory_order_release); }
    bool get() const { return flag_->load(std::memory_order_acquire); }
    std::shared_ptr<const std::atomic<bool>> shared() const { return flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

struct VaultStore {
    std::filesystem::path path;
    VaultData data;
    std::optional<VaultSalt> salt;  // kept when the vault is locked
    std::optional<VaultKey> key;    // present exactly while unlocked
    VaultServices services;
    // The payload's size when it was last read or written: room reserved before the next save, so that
    // the text is written into one buffer instead of growing through copies.
    mutable std::size_t payload_size_hint = 0;
    // True exactly while the key is present, kept so on every unlock and lock: readers that only ask
    // whether the vault is open read it without the store lock. It flips at the edit; the readers of a
    // shared store follow the committed version's flag instead (SharedStore::unlocked_flag).
    UnlockedFlag unlocked_now;
    StateFollowers followers;
    // What the last save wrote (or tried to), until the writer's guard is released; the committed version.
    mutable SavedVersion saved;
};

// One committed state of the store; never changed once made. Followers know a version by its identity.
struct StoreVersion {
    VaultStore store;
};

// The one store shared by every command and the bridge: the writers' working store behind one lock, and
// the committed version that readers read without any.
class SharedStore {
public:
    // The working store, held by one writer at a time; its release commits what the writer left.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        VaultStore& operator*() const { return *held_; }
        VaultStore* operator->() const { return &*held_; }

    private:
        friend class SharedStore;
        Guard(SharedStore& owner, PoisonableMutex<VaultStore>::Guard held);
        SharedStore* owner_;
        PoisonableMutex<VaultStore>::Guard held_;
        int exceptions_at_lock_;
    };

    // A committed version, held for as long as it is read.
    class Reading {
    public:
        explicit Reading(std::shared_ptr<const StoreVersion> version) : version_(std::move(version)) {}
        const VaultStore& operator*() const { return version_->store; }
        const VaultStore* operator->() const { return &version_->store; }
        const std::shared_ptr<const StoreVersion>& version() const { return version_; }

    private:
        std::shared_ptr<const StoreVersion> version_;
    };

    explicit SharedStore(VaultStore working);
    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    // Waits for the writer before; refused for good once a writer failed inside.
    std::expected<Guard, PoisonError> lock();
    // The committed version, at once; refused, as lock() is, once a writer failed inside. A commit that
    // failed is tried again first when the writer's lock is free.
    std::expected<Reading, PoisonError> lock_reading();
    std::shared_ptr<const StoreVersion> committed() const;
    // Whether `version` is the committed one, compared without taking a hold on the committed version.
    bool is_committed(const std::shared_ptr<const StoreVersion>& version) const;
    bool is_poisoned() const { return working_.is_poisoned(); }
    // Locks the vault even when the store lock is broken (it stays broken): the key wiped, the data dropped
    // and the locked version committed. Locking only removes.
    void lock_broken_store();
    // Whether the committed version is unlocked, followed without any lock: set as each version is published.
    std::shared_ptr<const std::atomic<bool>> unlocked_flag() const { return unlocked_; }
    // The followers of the store's versions.
    const StateFollowers& followers() const { return *followers_; }

private:
    enum class Derive { followers, later };
    void commit(const VaultStore& working, Derive derive = Derive::followers) noexcept;
    void commit_unlocked(const VaultStore& working, SavedVersion saved, Derive derive);
    void commit_locked(const VaultStore& working) noexcept;
    void retry_commit() noexcept;
    void publish(const VaultStore& working, std::shared_ptr<const StoreVersion> version,
                 const std::vector<std::function<void()>>& followed) noexcept;

    PoisonableMutex<VaultStore> working_;
    // Held only to copy or replace the pointer (never across a save or a copy of the store), so a reader
    // waits at most for another pointer copy.
    mutable std::mutex committed_mutex_;
    std::shared_ptr<const StoreVersion> committed_;
    // The locked state of the store's path and salt, made before an unlocked version is committed, so that
    // committing a lock allocates nothing. Replaced under the writer's lock only.
    std::shared_ptr<const StoreVersion> locked_;
    // A commit failed: the committed version is behind the working store.
    std::atomic<bool> commit_pending_ = false;
    std::shared_ptr<std::atomic<bool>> unlocked_ = std::make_shared<std::atomic<bool>>(false);
    const StateFollowers* followers_ = nullptr;  // the working store's
};

// The shared handle to the one store, given to every command and to the bridge.
using SharedVaultStore = std::shared_ptr<SharedStore>;

VaultStore new_vault_store(std::filesystem::path path, VaultServices services = {});
SharedVaultStore new_shared_vault_store(std::filesystem::path path, VaultServices services = {});

bool is_vault_locked(const VaultStore& store);

// The store's unlocked flag, shared: read it without the lock; it follows every later unlock and lock.
std::shared_ptr<const std::atomic<bool>> vault_unlocked_flag(const VaultStore& store);

// True only when the vault file does not exist; a path that cannot be examined for another reason is
// not a missing vault (unlocking then reports why).
bool vault_file_missing(const VaultStore& store);

// Opens the vault file with the passphrase, or creates the vault when the file does not exist. A failure
// while opening leaves the store exactly as it was. When the store is unlocked and the file has gone, the
// passphrase is checked against the key in memory and the data in memory is saved again.
std::expected<void, VaultError> open_or_create_vault(VaultStore& store, std::string_view passphrase);

// Wipes the key and drops the data; the salt stays. Nothing is saved, and nothing is allocated.
void lock_vault_store(VaultStore& store);

// Writes the payload under the store's key and salt; the store is not changed. The followers derive from the
// state it writes beside the sealing; once it is on disk, that state is what the writer's guard commits
// unless the writer changes the store again.
std::expected<void, VaultError> save_vault_file(const VaultStore& store);

const Profile* find_profile(const VaultStore& store, std::string_view id);
const Contour* find_contour(const VaultStore& store, std::string_view profile_id);

// Replaces every profile with the same id by this one, at the end of the list, and saves.
std::expected<void, VaultError> upsert_profile(VaultStore& store, Profile profile);
// Removes the profiles with the id, their contour and their import receipts ("id:…"), and saves.
std::expected<void, VaultError> remove_profile_record(VaultStore& store, std::string_view id);
std::expected<void, VaultError> rename_profile_record(VaultStore& store, std::string_view id, std::string name);

// Stores a snapshot as the profile's contour: records named by its tombstones removed (the tombstone list
// itself kept), entries normalised, stamped with the current time, then saves.
std::expected<void, VaultError> write_snapshot_to_contour(VaultStore& store, std::string_view profile_id,
                                                          Snapshot snapshot, std::optional<std::string> fingerprint);

// Reads a decrypted payload and runs the entry fix-up over its contours.
std::expected<VaultData, VaultError> parse_vault_data(ByteView payload);

}  // namespace quorvane
