#include "vault/vault_store.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <future>

#include "common/random.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "vault/vault_file.hpp"
#include "vault/vault_migrations.hpp"

namespace quorvane {
namespace {

void wipe_key(VaultStore& store) {
    if (store.key) wipe(*store.key);
    store.key.reset();
    store.unlocked_now.set(false);
}

void take_key(VaultStore& store, const VaultKey& key) {
    store.key = key;
    store.unlocked_now.set(true);
}

// The payload's texts are overwritten before the data in memory is dropped or replaced.
void replace_data(VaultStore& store, VaultData data) {
    json::wipe_texts(store.data);
    store.data = std::move(data);
}

// Removes the records the predicate picks, their texts wiped first.
template <class Container, class Pick>
void erase_wiped(Container& records, Pick pick) {
    std::erase_if(records, [&](auto& record) {
        if (!pick(record)) return false;
        json::wipe_texts(record);
        return true;
    });
}

// Removes from the snapshot's lists every record a tombstone names; tombstones of other kinds name nothing.
void apply_tombstones(Snapshot& snapshot) {
    for (const Tombstone& tombstone : snapshot.tombstones) {
        auto remove_from = [&](auto& list) {
            erase_wiped(list, [&](const auto& record) { return record.id == tombstone.entity_id; });
        };
        const std::string& type = tombstone.entity_type;
        if (type == "entry") remove_from(snapshot.entries);
        else if (type == "folder") remove_from(snapshot.folders);
        else if (type == "project") remove_from(snapshot.projects);
        else if (type == "resource") remove_from(snapshot.resources);
        else if (type == "team_member") remove_from(snapshot.team_members);
        else if (type == "environment") remove_from(snapshot.environments);
        else if (type == "project_folder") remove_from(snapshot.project_folders);
    }
}

void put_in_place(const std::vector<std::function<void()>>& followed) {
    for (const auto& put : followed) put();
}

// The followers take the state now in memory, with readers let in meanwhile (nothing is saved).
void follow_current_state(const VaultStore& store) {
    if (store.followers.empty()) return;
    auto admitted = store.readers_gate.admit_readers();
    put_in_place(store.followers.prepare(store.data));
}

std::expected<void, VaultError> write_store_file(const VaultStore& store) {
    WipeStackOnExit wipe_stack;  // the payload was written and sealed below this frame
    auto text = serialize_vault_data(store.data, store.payload_size_hint);
    if (!text) return std::unexpected(text.error());
    WipeOnExit wipe_text(*text);
    store.payload_size_hint = text->size();
    auto image = build_vault_image(*store.key, *store.salt, as_bytes(*text));
    if (!image) return std::unexpected(image.error());
    return store.services.write_file(store.path, *image);
}

std::expected<void, VaultError> create_vault(VaultStore& store, std::string_view passphrase) {
    VaultSalt salt{};
    if (auto drawn = fill_random(salt); !drawn) {
        return std::unexpected(VaultError::crypto(VaultCryptoError::failure(drawn.error().text())));
    }
    auto key = store.services.derive(passphrase, salt);
    if (!key) return std::unexpected(VaultError::crypto(key.error()));
    wipe_key(store);
    store.salt = salt;
    replace_data(store, VaultData{.sharing_cache_migrated = true});
    take_key(store, *key);
    wipe(*key);
    // A failed first save leaves the store unlocked; the next successful save creates the file.
    return save_vault_file(store);
}

// The vault file has gone while the store is unlocked: the data in memory is never replaced by an empty
// vault. The passphrase must match the key in memory; then the data is written out again.
std::expected<void, VaultError> resave_unlocked_vault(VaultStore& store, std::string_view passphrase) {
    auto key = store.services.derive(passphrase, *store.salt);
    if (!key) return std::unexpected(VaultError::crypto(key.error()));
    bool matches = CRYPTO_memcmp(key->data(), store.key->data(), vault_key_size) == 0;
    wipe(*key);
    if (!matches) return std::unexpected(VaultError::crypto(VaultCryptoError::wrong_passphrase()));
    return save_vault_file(store);
}

std::expected<void, VaultError> open_existing_vault(VaultStore& store, std::string_view passphrase) {
    WipeStackOnExit wipe_stack;  // the payload was decrypted and parsed below this frame
    auto opened = read_vault_file(store.path, passphrase, store.services.derive);
    if (!opened) return std::unexpected(opened.error());
    WipeOnExit wipe_opened_key(opened->key);
    auto data = parse_vault_data(opened->payload());
    if (!data) return std::unexpected(data.error());
    store.payload_size_hint = opened->payload().size();

    wipe_key(store);
    take_key(store, opened->key);
    store.salt = opened->salt;
    replace_data(store, std::move(*data));

    bool changed = migrate_sharing_cache(store.data);
    changed = strip_hosts_from_builtin_templates(store.data) || changed;
    if (changed) return save_vault_file(store);
    follow_current_state(store);
    return {};
}

}  // namespace

VaultStore new_vault_store(std::filesystem::path path, VaultServices services) {
    return VaultStore{.path = std::move(path), .data = {}, .salt = {}, .key = {}, .services = std::move(services)};
}

SharedVaultStore new_shared_vault_store(std::filesystem::path path, VaultServices services) {
    auto shared = std::make_shared<PoisonableMutex<VaultStore>>(new_vault_store(std::move(path), std::move(services)));
    (*shared->lock())->readers_gate.open_like(shared->readers_gate());
    return shared;
}

void StateFollowers::add(std::weak_ptr<const StateFollower> follower) const {
    std::lock_guard held(mutex_);
    followers_.push_back(std::move(follower));
}

std::vector<std::shared_ptr<const StateFollower>> StateFollowers::live() const {
    std::lock_guard held(mutex_);
    std::erase_if(followers_, [](const auto& follower) { return follower.expired(); });
    std::vector<std::shared_ptr<const StateFollower>> out;
    for (const auto& follower : followers_) {
        if (auto alive = follower.lock()) out.push_back(std::move(alive));
    }
    return out;
}

std::vector<std::function<void()>> StateFollowers::prepare(const VaultData& data) const {
    std::vector<std::function<void()>> out;
    for (const auto& follower : live()) out.push_back(follower->prepare(data));
    return out;
}

void StateFollowers::drop() const {
    for (const auto& follower : live()) follower->drop();
}

bool StateFollowers::empty() const {
    std::lock_guard held(mutex_);
    return followers_.empty();
}

bool is_vault_locked(const VaultStore& store) { return !store.key.has_value(); }

std::shared_ptr<const std::atomic<bool>> vault_unlocked_flag(const VaultStore& store) {
    return store.unlocked_now.shared();
}

bool vault_file_missing(const VaultStore& store) {
    auto exists = vault_file_exists(store.path);
    return exists && !*exists;
}

std::expected<void, VaultError> open_or_create_vault(VaultStore& store, std::string_view passphrase) {
    auto exists = vault_file_exists(store.path);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return open_existing_vault(store, passphrase);
    if (store.key && store.salt) return resave_unlocked_vault(store, passphrase);
    return create_vault(store, passphrase);
}

void lock_vault_store(VaultStore& store) {
    store.followers.drop();
    wipe_key(store);
    replace_data(store, VaultData{});
    wipe_stack_below();
}

std::expected<void, VaultError> save_vault_file(const VaultStore& store) {
    if (!store.key || !store.salt) return std::unexpected(VaultError::locked());
    auto admitted = store.readers_gate.admit_readers();
    // The followers read the state beside the sealing; what they made is put in place once it is on disk.
    std::future<std::vector<std::function<void()>>> following;
    if (!store.followers.empty()) {
        following = std::async(std::launch::async, [&store] { return store.followers.prepare(store.data); });
    }
    auto written = write_store_file(store);
    auto followed = following.valid() ? following.get() : std::vector<std::function<void()>>{};
    if (!written) {
        store.followers.drop();
        return written;
    }
    put_in_place(followed);
    return {};
}

const Profile* find_profile(const VaultStore& store, std::string_view id) {
    auto it = std::find_if(store.data.profiles.begin(), store.data.profiles.end(),
                           [&](const Profile& profile) { return profile.id == id; });
    return it == store.data.profiles.end() ? nullptr : &*it;
}

const Contour* find_contour(const VaultStore& store, std::string_view profile_id) {
    auto it = store.data.contours.find(std::string(profile_id));
    return it == store.data.contours.end() ? nullptr : &it->second;
}

std::expected<void, VaultError> upsert_profile(VaultStore& store, Profile profile) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    erase_wiped(store.data.profiles, [&](const Profile& p) { return p.id == profile.id; });
    store.data.profiles.push_back(std::move(profile));
    return save_vault_file(store);
}

std::expected<void, VaultError> remove_profile_record(VaultStore& store, std::string_view id) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    erase_wiped(store.data.profiles, [&](const Profile& p) { return p.id == id; });
    if (auto contour = store.data.contours.find(std::string(id)); contour != store.data.contours.end()) {
        json::wipe_texts(contour->second);
        store.data.contours.erase(contour);
    }
    const std::string prefix = std::string(id) + ":";
    std::erase_if(store.data.resource_import_receipts,
                  [&](const auto& receipt) { return receipt.first.starts_with(prefix); });
    return save_vault_file(store);
}

std::expected<void, VaultError> rename_profile_record(VaultStore& store, std::string_view id, std::string name) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    auto it = std::find_if(store.data.profiles.begin(), store.data.profiles.end(),
                           [&](const Profile& profile) { return profile.id == id; });
    if (it == store.data.profiles.end()) return std::unexpected(VaultError::profile_not_found(std::string(id)));
    it->name = std::move(name);
    return save_vault_file(store);
}

std::expected<void, VaultError> write_snapshot_to_contour(VaultStore& store, std::string_view profile_id,
                                                          Snapshot snapshot, std::optional<std::string> fingerprint) {
    if (is_vault_locked(store)) {
        json::wipe_texts(snapshot);  // it came too late, and holds the store's secrets
        return std::unexpected(VaultError::locked());
    }
    apply_tombstones(snapshot);
    normalize_snapshot_entries(snapshot);
    Contour contour;
    contour.revision = snapshot.revision;
    contour.snapshot = std::move(snapshot);
    contour.fingerprint = std::move(fingerprint);
    contour.fetched_at = now_timestamp(store.services.clock);
    contour.checked_at = now_timestamp(store.services.clock);
    auto slot = store.data.contours.try_emplace(std::string(profile_id)).first;
    json::wipe_texts(slot->second);
    slot->second = std::move(contour);
    return save_vault_file(store);
}

std::expected<VaultData, VaultError> parse_vault_data(ByteView payload) {
    auto data = read_vault_data(as_text(payload));
    if (!data) return std::unexpected(VaultError::corrupt(data.error().text()));
    normalize_contour_snapshots(*data);
    return std::move(*data);
}

}  // namespace quorvane
