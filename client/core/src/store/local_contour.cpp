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
                                                   const PayloadEdit& edit, const ExclusiveStep& also) {
    if (is_vault_locked(store)) return std::unexpected(StoreError::vault(VaultError::locked()));
    const Profile* profile = find_profile(store, profile_id);
    if (profile == nullptr || !profile_is_local(*profile)) return std::unexpected(StoreError::not_local());
    Contour* contour = find_local_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(StoreError::not_found(std::string(profile_id)));

    auto& accounts = store.data.personal_accounts;
    Contour edited;
    std::vector<PersonalAccount> edited_accounts;
    // Wipes and frees the copies, this writer's own, with readers in.
    auto drop_copies = [&] {
        auto admitted = store.readers_gate.admit_readers();
        json::wipe_texts(edited);
        json::wipe_texts(edited_accounts);
        edited = {};
        edited_accounts = {};
    };
    std::expected<void, StoreError> done;
    {
        // The store is only read here, and the copies are this writer's own: readers read beside the
        // copying, the edit's checks and its changes, however long they take.
        auto admitted = store.readers_gate.admit_readers();
        edited = *contour;
        edited_accounts = accounts;
        done = edit(edited, edited_accounts);
        if (done && edited.revision == std::numeric_limits<std::int64_t>::max()) {
            done = std::unexpected(StoreError::invalid(std::string(store_texts::revision_exhausted)));
        }
        if (done) {
            edited.revision += 1;
            edited.fetched_at = now_timestamp(store.services.clock);
        }
    }
    if (!done) {
        drop_copies();
        return done;
    }
    // Exclusive: the edited copies take the place of the contour and accounts, which the copies now hold.
    std::swap(*contour, edited);
    accounts.swap(edited_accounts);
    if (also.apply) also.apply();
    if (auto saved = save_vault_file(store); !saved) {
        std::swap(*contour, edited);
        accounts.swap(edited_accounts);
        if (also.take_back) also.take_back();
        drop_copies();
        return std::unexpected(StoreError::vault(std::move(saved.error())));
    }
    drop_copies();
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
