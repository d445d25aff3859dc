#include "store/local_contour.hpp"

#include "common/clock.hpp"
#include "json/record_wipe.hpp"
#include "store/store_texts.hpp"

namespace quorvane {
namespace {

Contour* find_local_contour(VaultStore& store, std::string_view profile_id) {
    auto it = store.data.contours.find(std::string(profile_id));
    return it == store.data.contours.end() ? nullptr : &it->second;
}

}  // namespace

std::expected<void, StoreError> with_local_payload(VaultStore& store, std::string_view profile_id,
                                                   const PayloadEdit& edit) {
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));
    const Profile* profile = find_profile(store, profile_id);
    if (profile == nullptr || !profile_is_local(*profile)) return std::unexpected(StoreError::not_local());
    Contour* contour = find_local_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(StoreError::not_found(std::string(profile_id)));

    auto& accounts = store.data.personal_accounts;
    Contour contour_before;
    std::vector<PersonalAccount> accounts_before;
    {
        // Only read: readers may read beside the copy.
        auto admitted = store.readers_gate.admit_readers();
        contour_before = *contour;
        accounts_before = accounts;
    }
    auto restore = [&](StoreError error) -> std::expected<void, StoreError> {
        json::wipe_texts(*contour);
        json::wipe_texts(accounts);
        *contour = std::move(contour_before);
        accounts = std::move(accounts_before);
        return std::unexpected(std::move(error));
    };
    if (auto edited = edit(*contour, accounts); !edited) return restore(std::move(edited.error()));
    if (contour->revision == std::numeric_limits<std::int64_t>::max()) {
        return restore(StoreError::invalid(std::string(store_texts::revision_exhausted)));
    }
    contour->revision += 1;
    contour->fetched_at = now_timestamp(store.services.clock);
    if (auto saved = save_vault_file(store); !saved) return restore(StoreError::vault(std::move(saved.error())));
    // The copy is this writer's own: readers may read while it is wiped and freed.
    auto admitted = store.readers_gate.admit_readers();
    json::wipe_texts(contour_before);
    json::wipe_texts(accounts_before);
    contour_before = {};
    accounts_before = {};
    return {};
}

std::expected<void, StoreError> with_local_contour(VaultStore& store, std::string_view profile_id,
                                                   const ContourEdit& edit) {
    return with_local_payload(store, profile_id,
                              [&](Contour& contour, std::vector<PersonalAccount>&) { return edit(contour); });
}

json::JsonValue local_write_result(const VaultStore& store, std::string_view profile_id) {
    const Contour* contour = find_contour(store, profile_id);
    return json::JsonValue{{"changed", true}, {"revision", contour == nullptr ? 0 : contour->revision}};
}

}  // namespace quorvane
