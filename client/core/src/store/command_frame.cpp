/*
 * Turns the results of the shared store's lock into guards or error texts, and looks up profiles
 * and contours inside a store. The plain lock functions fail only on a broken lock, while the
 * unlocked variants also demand a key. The lookups take no lock themselves, so the caller has to
 * hold a guard while using them and any pointer they return.
 */
#include "store/command_frame.hpp"

#include "common/text_pattern.hpp"
#include "store/store_texts.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// Shared by the writing and the reading guard. It builds a StoreAccessError just to take its text,
// so a broken lock reads the same here as in the unlocked variants.
template <class Held>
std::expected<Held, std::string> held_or_busy(std::expected<Held, PoisonError> held) {
    if (!held)
        return std::unexpected(StoreAccessError{StoreAccessError::Kind::busy, std::string(held.error().text())}.text());
    return std::move(*held);
}

}  // namespace

std::expected<StoreGuard, std::string> lock_store(const SharedVaultStore& state) { return held_or_busy(state->lock()); }

std::expected<StoreReadGuard, std::string> read_store(const SharedVaultStore& state) {
    return held_or_busy(state->lock_reading());
}

// A locked vault has a fixed text and ignores lock_text; only the busy text is filled with it.
std::string StoreAccessError::text() const {
    if (kind == Kind::locked) return VaultError::locked().text();
    return fill_text(store_texts::store_busy, {lock_text});
}

namespace {

// The broken lock is tested first because the store can be reached only through a held guard. When
// the vault is locked, the guard is dropped on return and the lock is released with it; otherwise
// it is moved out, so the lock stays held between this check and the caller's work.
template <class Held>
std::expected<Held, StoreAccessError> unlocked(std::expected<Held, PoisonError> held) {
    if (!held) return std::unexpected(StoreAccessError{StoreAccessError::Kind::busy, std::string(held.error().text())});
    if (is_vault_locked(**held)) return std::unexpected(StoreAccessError{StoreAccessError::Kind::locked, {}});
    return std::move(*held);
}

}  // namespace

std::expected<StoreGuard, StoreAccessError> lock_unlocked_store(const SharedVaultStore& state) {
    return unlocked(state->lock());
}

std::expected<StoreReadGuard, StoreAccessError> read_unlocked_store(const SharedVaultStore& state) {
    return unlocked(state->lock_reading());
}

std::expected<void, VaultError> ensure_unlocked(const VaultStore& store) {
    if (is_vault_locked(store)) return std::unexpected(VaultError::locked());
    return {};
}

// Returns a copy, so the profile can still be used after the store lock is released, for instance
// across a network wait.
std::expected<Profile, VaultError> require_profile(const VaultStore& store, std::string_view profile_id) {
    const Profile* profile = find_profile(store, profile_id);
    if (profile == nullptr) return std::unexpected(VaultError::profile_not_found(std::string(profile_id)));
    return *profile;
}

// The pointer leads into the profiles vector, so adding or removing a profile can invalidate it;
// it is also good only under the lock.
Profile* stored_profile(VaultStore& store, std::string_view profile_id) {
    auto& profiles = store.data.profiles;
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == profile_id; });
    return it == profiles.end() ? nullptr : &*it;
}

bool is_local_profile(const VaultStore& store, std::string_view profile_id) {
    const Profile* profile = find_profile(store, profile_id);
    return profile != nullptr && profile_is_local(*profile);
}

// An empty result means no contour at all, which differs from a contour whose revision is 0.
std::optional<std::int64_t> contour_revision(const VaultStore& store, std::string_view profile_id) {
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::nullopt;
    return contour->revision;
}

}  // namespace quorvane
