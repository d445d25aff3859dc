#pragma once
// The frame of every edit of a local profile's contour: the store must be unlocked and the profile local
// with a contour; a successful edit raises the contour's revision by one, stamps it and saves the vault.
// When the edit or the save fails, the contour is as it was (the very record the committed versions hold),
// so that memory and file agree and a retry cannot apply the edit twice; the copy that is dropped has its
// texts wiped. Runs on the working store the caller holds. The edit is made on copies of the contour and of
// the personal accounts, so an edit changes nothing but what it is handed; a change elsewhere in the store
// goes in `also`, made with the copies and taken back with them.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "store/record_lists.hpp"
#include "store/store_error.hpp"
#include "store/store_texts.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

using ContourEdit = std::function<std::expected<void, StoreError>(Contour&)>;
// An edit of the contour that may also change the vault's personal accounts (a resource's removal takes
// this profile's accounts of it along); a failed edit or save puts both back.
using PayloadEdit = std::function<std::expected<void, StoreError>(Contour&, std::vector<PersonalAccount>&)>;

// A change of the store beside the edited contour, made with it or not at all: `apply` runs once the edit
// succeeded, before the save; after a failed save `take_back` runs, so that no version holds the change
// without the contour it goes with.
struct ExclusiveStep {
    std::function<void()> apply;
    std::function<void()> take_back;
};

std::expected<void, StoreError> with_local_contour(VaultStore& store, std::string_view profile_id,
                                                   const ContourEdit& edit, const ExclusiveStep& also = {});
std::expected<void, StoreError> with_local_payload(VaultStore& store, std::string_view profile_id,
                                                   const PayloadEdit& edit, const ExclusiveStep& also = {});

// {"changed": true, "revision": the contour's revision, 0 without a contour}.
json::JsonValue local_write_result(const VaultStore& store, std::string_view profile_id);

// A form opened on a stored record sends back the update time it was opened with; the save goes ahead only
// when that equals the time stored now (a record that is gone, or a contour that is missing, has none, and
// none equals none); otherwise "Данные изменились. Обновите форму перед сохранением.".
template <class Record>
std::expected<void, StoreError> check_form_is_current(const VaultStore& store, std::string_view profile_id,
                                                      std::vector<Record> Snapshot::*records, std::int64_t id,
                                                      const std::optional<std::string>& expected_updated_at) {
    const Contour* contour = find_contour(store, profile_id);
    const Record* stored = contour == nullptr ? nullptr : find_by_id(contour->snapshot.*records, id);
    std::optional<std::string> stored_at;
    if (stored != nullptr) stored_at = stored->updated_at;
    if (stored_at != expected_updated_at)
        return std::unexpected(StoreError::invalid(std::string(store_texts::stale_form)));
    return {};
}

// The id of a new record of a list: the greatest id plus one, 1 for an empty list; refused at the end of
// the 64-bit range rather than wrapping into an id that exists.
template <class Record>
std::expected<std::int64_t, StoreError> next_record_id(const std::vector<Record>& records) {
    if (records.empty()) return 1;
    auto greatest = std::max_element(records.begin(), records.end(), [](const Record& a, const Record& b) {
                        return a.id < b.id;
                    })->id;
    if (greatest == std::numeric_limits<std::int64_t>::max()) {
        return std::unexpected(StoreError::invalid(std::string(store_texts::no_free_id)));
    }
    return greatest + 1;
}

}  // namespace quorvane
