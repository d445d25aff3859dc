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

// Each follower's value in place; one that fails costs only its own.
void put_in_place(const std::vector<std::function<void()>>& followed) noexcept {
    for (const auto& put : followed) {
        try {
            put();
        } catch (...) {
            // that follower's value is derived again when it is read
        }
    }
}

// The data of a locked store, made once at start: a locked store takes a copy, which allocates nothing (its
// records are shared, and empty).
const VaultData no_data{};

// A version owns its copy of the profiles and accounts, and shares the contours: what it alone holds is wiped
// when the last reader lets it go.
std::shared_ptr<const StoreVersion> make_version(const VaultStore& store) {
    return std::shared_ptr<StoreVersion>(new StoreVersion{store}, [](StoreVersion* version) {
        json::wipe_texts(version->store.data);
        if (version->store.key) wipe(*version->store.key);
        delete version;
    });
}

// The locked state of the store: its path and salt, no key, no data.
std::shared_ptr<const StoreVersion> make_locked_version(const VaultStore& store) {
    VaultStore locked{.path = store.path, .data = no_data, .salt = store.salt, .key = {}, .services = store.services};
    return make_version(locked);
}

bool same_contours(const std::map<std::string, CopyOnWrite<Contour>>& a,
                   const std::map<std::string, CopyOnWrite<Contour>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.shares_with(y.second);
    });
}

bool same_key(const std::optional<VaultKey>& a, const std::optional<VaultKey>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || CRYPTO_memcmp(a->data(), b->data(), vault_key_size) == 0;
}

// Whether a version of `b` would show what `a` holds: the same contours and personal accounts (the same
// records, not merely equal ones: an edited contour is a new one), and equal everything else.
bool same_state(const VaultStore& a, const VaultStore& b) {
    return a.path == b.path && a.salt == b.salt && same_key(a.key, b.key) &&
           a.data.sharing_cache_migrated == b.data.sharing_cache_migrated && a.data.profiles == b.data.profiles &&
           a.data.personal_accounts.shares_with(b.data.personal_accounts) &&
           a.data.resource_import_receipts == b.data.resource_import_receipts &&
           same_contours(a.data.contours, b.data.contours);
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
    return {};
}

}  // namespace

VaultStore new_vault_store(std::filesystem::path path, VaultServices services) {
    return VaultStore{.path = std::move(path), .data = {}, .salt = {}, .key = {}, .services = std::move(services)};
}

SharedVaultStore new_shared_vault_store(std::filesystem::path path, VaultServices services) {
    return std::make_shared<SharedStore>(new_vault_store(std::move(path), std::move(services)));
}

SharedStore::SharedStore(VaultStore working) : working_(std::move(working)) {
    auto held = working_.lock();
    followers_ = &(*held)->followers;
    locked_ = make_locked_version(**held);
    committed_ = make_version(**held);
    unlocked_->store(!is_vault_locked(**held));
    (*held)->saved.committed = committed_;
}

std::shared_ptr<const StoreVersion> SharedStore::committed() const {
    std::lock_guard held(committed_mutex_);
    return committed_;
}

bool SharedStore::is_committed(const std::shared_ptr<const StoreVersion>& version) const {
    std::lock_guard held(committed_mutex_);
    return committed_ == version;
}

SharedStore::Guard::Guard(SharedStore& owner, PoisonableMutex<VaultStore>::Guard held)
    : owner_(&owner), held_(std::move(held)), exceptions_at_lock_(std::uncaught_exceptions()) {}

SharedStore::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      held_(std::move(other.held_)),
      exceptions_at_lock_(other.exceptions_at_lock_) {}

// A guard that goes while an exception unwinds commits nothing (the lock is poisoned as it is released),
// but a lock: a locked store is committed all the same.
SharedStore::Guard::~Guard() {
    if (owner_ == nullptr) return;
    if (std::uncaught_exceptions() <= exceptions_at_lock_) owner_->commit(*held_);
    else if (is_vault_locked(*held_)) owner_->commit(*held_);
}

std::expected<SharedStore::Guard, PoisonError> SharedStore::lock() {
    auto held = working_.lock();
    if (!held) return std::unexpected(held.error());
    if (commit_pending_.load(std::memory_order_acquire)) commit(**held);
    return Guard(*this, std::move(*held));
}

std::expected<SharedStore::Reading, PoisonError> SharedStore::lock_reading() {
    if (is_poisoned()) return std::unexpected(PoisonError{});
    if (commit_pending_.load(std::memory_order_acquire)) retry_commit();
    return Reading(committed());
}

void SharedStore::lock_broken_store() {
    auto held = working_.lock_even_if_poisoned();
    lock_vault_store(*held);
    commit(*held);
}

// Only when the writer's lock is free: a reader never waits for a writer, and one that holds the lock
// commits when it is done. The followers derive when they are next read, not on the reader's thread.
void SharedStore::retry_commit() noexcept {
    if (auto held = working_.try_lock()) commit(**held, Derive::later);
}

// Under the writer's lock, as its guard goes: nothing when the store equals the committed version; else the
// version the last save wrote when the store still holds exactly that, or a new one. A version that cannot
// be made (no memory) leaves the committed one, and the next reader or writer commits the store as it then
// is; a locked store is committed whatever memory is left.
void SharedStore::commit(const VaultStore& working, Derive derive) noexcept {
    SavedVersion saved;
    std::swap(saved.version, working.saved.version);
    std::swap(saved.followed, working.saved.followed);
    commit_pending_.store(false, std::memory_order_release);
    if (is_vault_locked(working)) return commit_locked(working);
    try {
        if (same_state(working, committed()->store)) return;
        commit_unlocked(working, std::move(saved), derive);
    } catch (...) {
        commit_pending_.store(true, std::memory_order_release);
    }
}

void SharedStore::commit_unlocked(const VaultStore& working, SavedVersion saved, Derive derive) {
    if (!saved.version || !same_state(working, saved.version->store)) {
        saved.version = make_version(working);
        saved.followed = derive == Derive::followers ? followers_->prepare(saved.version) : decltype(saved.followed){};
    }
    // The lock that follows this version commits its locked counterpart, made now.
    const VaultStore& locked = locked_->store;
    if (locked.path != working.path || locked.salt != working.salt) locked_ = make_locked_version(working);
    publish(working, std::move(saved.version), saved.followed);
}

// The locked version made beforehand, when it shows the store as it is; else a version of the store, and
// the one made beforehand when none can be made (the store then commits again once memory allows).
void SharedStore::commit_locked(const VaultStore& working) noexcept {
    try {
        if (same_state(working, committed()->store)) return;
        if (!same_state(working, locked_->store)) return publish(working, make_version(working), {});
    } catch (...) {
        commit_pending_.store(true, std::memory_order_release);
    }
    publish(working, locked_, {});
}

void SharedStore::publish(const VaultStore& working, std::shared_ptr<const StoreVersion> version,
                          const std::vector<std::function<void()>>& followed) noexcept {
    const bool locked = is_vault_locked(version->store);
    working.saved.committed = version;
    {
        std::lock_guard held(committed_mutex_);
        std::swap(committed_, version);
        unlocked_->store(!locked, std::memory_order_release);
    }
    // The followers' values take their place before the version before is freed (milliseconds for a large
    // contour of its own), so that readers meanwhile find the new version's view made.
    if (locked) followers_->drop();
    else put_in_place(followed);
    version.reset();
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

std::vector<std::function<void()>> StateFollowers::prepare(
    const std::shared_ptr<const StoreVersion>& version) const noexcept {
    std::vector<std::function<void()>> out;
    try {
        for (const auto& follower : live()) {
            try {
                out.push_back(follower->prepare(version));
            } catch (...) {
                // nothing derived: the version is derived again when it is read
            }
        }
    } catch (...) {
        // no memory to list the followers: each derives when it is next read
    }
    return out;
}

// Under the list's lock, so that no copy of the list is made; a drop never adds a follower.
void StateFollowers::drop() const noexcept {
    std::lock_guard held(mutex_);
    for (const auto& weak : followers_) {
        auto follower = weak.lock();
        if (!follower) continue;
        try {
            follower->drop();
        } catch (...) {
            // that follower alone keeps what it held
        }
    }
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
    wipe_key(store);
    replace_data(store, no_data);
    wipe_stack_below();
}

namespace {

// The version of the state a save writes, and a task deriving the followers' values from it beside the
// sealing; none when nobody follows, when the state is the committed one (it makes no version), or when
// the copy or the task cannot be had.
struct Following {
    std::shared_ptr<const StoreVersion> version;
    std::future<std::vector<std::function<void()>>> derived;
};

Following start_following(const VaultStore& store) {
    Following following;
    if (store.followers.empty()) return following;
    if (store.saved.committed && same_state(store, store.saved.committed->store)) return following;
    try {
        following.version = make_version(store);
        following.derived = std::async(
            std::launch::async, [&store, version = following.version] { return store.followers.prepare(version); });
    } catch (const std::exception&) {
        // followed on the next read
    }
    return following;
}

}  // namespace

std::expected<void, VaultError> save_vault_file(const VaultStore& store) {
    if (!store.key || !store.salt) return std::unexpected(VaultError::locked());
    store.saved.version.reset();
    store.saved.followed.clear();
    Following following = start_following(store);
    auto written = write_store_file(store);
    // Kept even when the write failed: where the writer's rules keep a failed save's change in memory, that
    // state is what its guard commits. The derivation never throws (a follower's failure costs its value).
    if (following.derived.valid()) store.saved.followed = following.derived.get();
    store.saved.version = std::move(following.version);
    return written;
}

const Profile* find_profile(const VaultStore& store, std::string_view id) {
    auto it = std::find_if(store.data.profiles.begin(), store.data.profiles.end(),
                           [&](const Profile& profile) { return profile.id == id; });
    return it == store.data.profiles.end() ? nullptr : &*it;
}

const Contour* find_contour(const VaultStore& store, std::string_view profile_id) {
    auto it = store.data.contours.find(std::string(profile_id));
    return it == store.data.contours.end() ? nullptr : &*it->second;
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
