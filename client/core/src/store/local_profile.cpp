/*
 * Builds a local profile and its starting contour outside the store, then puts both into the
 * vault's data and saves once. The checks and the loading of templates come before the first
 * change to memory, so a failed save is the one case with anything to undo.
 */
#include "store/local_profile.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "store/field_rules.hpp"
#include "store/template_catalog.hpp"

namespace quorvane {
namespace {

// Both revisions start at 1 and one stamp serves as fetch and check time. It is copied into the
// first field and moved into the second, so those two lines must keep their order.
Contour first_local_contour(std::vector<Template> templates, std::string stamp) {
    Contour contour;
    contour.revision = 1;
    contour.snapshot.revision = 1;
    contour.snapshot.templates = std::move(templates);
    contour.fetched_at = stamp;
    contour.checked_at = std::move(stamp);
    return contour;
}

}  // namespace

std::expected<Profile, StoreError> create_local_profile_record(VaultStore& store, std::string_view name) {
    auto& profiles = store.data.profiles;
    if (std::any_of(profiles.begin(), profiles.end(), profile_is_local)) {
        return std::unexpected(StoreError::local_contour_exists());
    }
    auto id = new_profile_id();
    if (!id) return std::unexpected(StoreError::invalid(id.error().text()));
    auto checked_name = validate_item_name(name);
    if (!checked_name) return std::unexpected(StoreError::invalid(std::move(checked_name.error())));
    Profile profile{*id,          std::move(*checked_name), "", "local", std::nullopt, std::nullopt,
                    std::nullopt, ProfileKind::local};

    std::string stamp = now_timestamp(store.services.clock);
    auto templates = load_builtin_templates(stamp);
    if (!templates) return std::unexpected(std::move(templates.error()));
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));

    // Copied whole because the erase below drops a record with the same id; the rollback then
    // restores contents and order alike.
    std::vector<Profile> profiles_before = profiles;
    std::erase_if(profiles, [&](const Profile& p) { return p.id == profile.id; });
    profiles.push_back(profile);
    // try_emplace leaves a contour already stored under this id in place. That one is moved aside
    // so a failed save can put it back; a fresh slot is simply erased.
    auto [slot, inserted] = store.data.contours.try_emplace(profile.id);
    std::optional<CopyOnWrite<Contour>> contour_before;
    if (!inserted) contour_before = std::move(slot->second);
    slot->second = first_local_contour(std::move(*templates), now_timestamp(store.services.clock));

    if (auto saved = save_vault_file(store); !saved) {
        profiles = std::move(profiles_before);
        if (contour_before) {
            slot->second = std::move(*contour_before);
        } else {
            store.data.contours.erase(slot);
        }
        return std::unexpected(StoreError::vault(std::move(saved.error())));
    }
    return profile;
}

}  // namespace quorvane
