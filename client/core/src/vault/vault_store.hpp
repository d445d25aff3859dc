#pragma once
// The one application state: the vault file's path, the decrypted payload, and the salt and key of the
// open vault. It is unlocked exactly while the key is present. Every operation here runs while the caller
// holds the store lock; every change ends by saving the whole vault.
//
// How readers and writers share the store (SharedVaultStore): writers (lock()) are serialised among
// themselves for the whole of their guard and edit the store exclusively; readers (lock_reading()) read
// beside each other. A write's edit is short; its save (serialising, sealing, writing and syncing the
// file) only reads the store, so the writer lets readers in through the store's gate while it runs and
// is exclusive again before the save returns. No other writer can come between, since the writer keeps
// its writer lock. So:
// - readers wait only for the edits of writes, never for a save; writes still queue behind each other;
// - a reader during a save sees the state the save is writing (the write's whole edit, never part of
//   it), not yet on disk; the write is answered only once the save has reached the disk;
// - a failed save is handled as before, exclusively: the writer puts back what its rules say (memory and
//   file as they were) before anyone can see the store again through a writer's lock;
// - a local edit is made on copies with readers in (its checks, scans and list growth included); only
//   swapping the copies in, and back after a failed save, is exclusive.
// Followers of saved states (for instance the bridge's lookup view) are derived from the state a save is
// writing, beside the sealing and while readers read, and put in place only once that save has reached
// the disk; they are made again on unlock and dropped on lock and on a failed save. Their readers read
// them without the store lock, so what they answer is always a state on disk. A bare VaultStore (from
// new_vault_store, or a copy) has a closed gate and no followers, and works exactly as the shared one
// does, without readers beside it.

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

// Something derived from the store's saved state and kept beside it, read without the store lock.
struct StateFollower {
    // Called with the state a save is writing, while readers may read the store: returns what puts the
    // derived value in place, called once that save has reached the disk.
    std::function<std::function<void()>(const VaultData&)> prepare;
    // The state it followed is no longer the store's (the vault locked, or a save failed).
    std::function<void()> drop;
};

// The followers of one store, each held by its owner and forgotten once the owner lets it go. Adding one
// is safe under a reading guard; a copied store follows nobody.
class StateFollowers {
public:
    StateFollowers() = default;
    StateFollowers(const StateFollowers&) {}
    StateFollowers& operator=(const StateFollowers&) { return *this; }

    void add(std::weak_ptr<const StateFollower> follower) const;
    // What each live follower makes of `data`, in the order added.
    std::vector<std::function<void()>> prepare(const VaultData& data) const;
    void drop() const;
    bool empty() const;

private:
    std::vector<std::shared_ptr<const StateFollower>> live() const;

    mutable std::mutex mutex_;
    mutable std::vector<std::weak_ptr<const StateFollower>> followers_;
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
    // whether the vault is open read it without the store lock.
    UnlockedFlag unlocked_now;
    // Opened by new_shared_vault_store: lets readers in while this store's writer saves.
    ReadersGate readers_gate;
    StateFollowers followers;
};

// The shared handle to the one lock around the one store, given to every command and to the bridge.
using SharedVaultStore = std::shared_ptr<PoisonableMutex<VaultStore>>;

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

// Wipes the key and drops the data; the salt stays. Nothing is saved.
void lock_vault_store(VaultStore& store);

// Writes the payload under the store's key and salt; the store is not changed. Readers are let in while
// it runs; the followers take the saved state once it is on disk, and are dropped when the save fails.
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
