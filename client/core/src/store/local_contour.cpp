/*
 * Applies an edit to a local profile as one step: copy, edit, swap into the store, save, and swap
 * back if the save fails. with_local_contour is the same path for edits that leave the personal
 * accounts alone.
 */
#include "store/local_contour.hpp"

#include "common/clock.hpp"
#include "json/record_wipe.hpp"
#include "store/store_texts.hpp"

namespace quorvane {

std::expected<void, StoreError> with_local_payload(VaultStore& store, std::string_view profile_id,
                                                   const PayloadEdit& edit, const ExclusiveStep& also) {
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));
    const Profile* profile = find_profile(store, profile_id);
    if (profile == nullptr || !profile_is_local(*profile)) return std::unexpected(StoreError::not_local());
    auto slot = store.data.contours.find(std::string(profile_id));
    if (slot == store.data.contours.end()) return std::unexpected(StoreError::not_found(std::string(profile_id)));

    // The edit is made on copies: the contour the committed versions share is never touched, and is put back
    // whole (the same record) when the save fails.
    Contour edited = *slot->second;
    std::vector<PersonalAccount> edited_accounts = *store.data.personal_accounts;
    std::expected<void, StoreError> done = edit(edited, edited_accounts);
    // Checked before the increment, since going past the maximum of a signed integer is undefined
    // behaviour.
    if (done && edited.revision == std::numeric_limits<std::int64_t>::max()) {
        done = std::unexpected(StoreError::invalid(std::string(store_texts::revision_exhausted)));
    }
    if (!done) {
        // Nothing has reached the store yet, so wiping the copies is all the undoing a failed edit
        // needs.
        json::wipe_texts(edited);
        json::wipe_texts(edited_accounts);
        return done;
    }
    edited.revision += 1;
    edited.fetched_at = now_timestamp(store.services.clock);

    // These handles keep the old records for the way back and must be taken before the assignments
    // below.
    const CopyOnWrite<Contour> before = slot->second;
    const auto accounts_before = store.data.personal_accounts;
    slot->second = std::move(edited);
    store.data.personal_accounts = std::move(edited_accounts);
    // Runs before the save, so that the file includes this change as well.
    if (also.apply) also.apply();
    if (auto saved = save_vault_file(store); !saved) {
        // Everything placed in the store for the save is taken out again, so a retry starts from
        // the old revision.
        slot->second = before;
        store.data.personal_accounts = accounts_before;
        if (also.take_back) also.take_back();
        return std::unexpected(StoreError::vault(std::move(saved.error())));
    }
    return {};
}

std::expected<void, StoreError> with_local_contour(VaultStore& store, std::string_view profile_id,
                                                   const ContourEdit& edit, const ExclusiveStep& also) {
    return with_local_payload(
        store, profile_id, [&](Contour& contour, std::vector<PersonalAccount>&) { return edit(contour); }, also);
}

json::JsonValue local_write_result(const VaultStore& store, std::string_view profile_id) {
    const Contour* contour = find_contour(store, profile_id);
    return json::JsonValue{{"changed", true}, {"revision", contour == nullptr ? 0 : contour->revision}};
}

}  // namespace quorvane
