/*
 * Puts one committed policy into a profile's cached contour and saves the vault, or leaves the
 * cache as it was. The steps run from decoding through the lock and the profile check to the edit,
 * and each has its own fault value.
 */
#include "store/cached_policies.hpp"

#include <utility>
#include <vector>

#include "json/record_mapping.hpp"
#include "records/autofill.hpp"
#include "sync/site_session.hpp"

namespace quorvane {

std::expected<void, CommittedPolicyFault> store_committed_policy(const SharedVaultStore& state, const Profile& copy,
                                                                 const json::JsonValue& policy) {
    // Decoded before the lock is taken, so unreadable input never holds up other users of the
    // store.
    auto committed = json::read_value<AutofillPolicy>(policy);
    if (!committed) return std::unexpected(CommittedPolicyFault::unreadable);
    auto guard = state->lock();
    if (!guard) return std::unexpected(CommittedPolicyFault::store_busy);
    VaultStore& store = **guard;
    if (!ensure_profile_unchanged(copy, store)) return std::unexpected(CommittedPolicyFault::profile_changed);
    auto contour = store.data.contours.find(copy.id);
    if (contour == store.data.contours.end()) return std::unexpected(CommittedPolicyFault::no_contour);

    const CopyOnWrite<Contour> before = contour->second;
    std::vector<AutofillPolicy>& cached = contour->second.edit().snapshot.autofill_policies;
    // Removes duplicates too, so exactly one policy with this kind and record id remains after the
    // push. The comparison needs committed intact, which is why it is moved from only afterwards.
    std::erase_if(cached, [&](const AutofillPolicy& p) {
        return p.kind == committed->kind && p.record_id == committed->record_id;
    });
    cached.push_back(std::move(*committed));
    if (!save_vault_file(store)) {
        contour->second = before;
        return std::unexpected(CommittedPolicyFault::not_persisted);
    }
    return {};
}

}  // namespace quorvane
