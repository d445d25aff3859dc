#pragma once
// The one application state: the vault file's path, the decrypted payload, and the salt and key of the
// open vault. It is unlocked exactly while the key is present. Every operation here runs while the caller
// holds the store lock; every change ends by saving the whole vault.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/poisonable_mutex.hpp"
#include "records/snapshot.hpp"
#include "vault/vault_crypto.hpp"
#include "vault/vault_error.hpp"
#include "vault/vault_payload.hpp"

namespace quorvane {

// What the store takes from outside, replaceable in tests.
struct VaultServices {
    KeyDerivation derive = derive_vault_key;
    Clock clock = system_now;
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

// Writes the payload under the store's key and salt; the store is not changed.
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
