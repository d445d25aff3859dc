#pragma once
// The views of the store's committed versions that the page lookup and the record listing answer from:
// a version's lookup copy with its host indexes and listing text, kept while that version is current.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_answers.hpp"
#include "contour_index.hpp"
#include "lookup.hpp"
#include "page_matching.hpp"
#include "vault/vault_payload.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// The lookup copy of one state, then only read. Its host indexes are built with it, from the copy alone
// (so outside the store lock); the listing's text is built on first use.
class LookupView {
public:
    explicit LookupView(VaultData copied);
    LookupView(const LookupView&) = delete;
    LookupView& operator=(const LookupView&) = delete;

    std::vector<LookupMatch> page_matches(std::string_view page) const;
    const std::string& listing_text() const;

private:
    struct Indexed {
        std::vector<ProfileContour> contours;
        std::vector<HostIndex> resources;  // per contour
        std::vector<HostIndex> sites;
    };

    VaultData data_;
    Indexed indexed_;  // points into data_, which never moves
    mutable std::once_flag listing_once_;
    mutable std::string listing_;
};

// The view of one committed version of the store, known by that version's identity (never by an address
// a later version could take), and the follower through which the store's commits replace it.
struct LookupViews {
    struct Keyed {
        std::weak_ptr<const StoreVersion> version;
        std::shared_ptr<const LookupView> view;
    };

    // The view made of `version`, when one is kept.
    std::shared_ptr<const LookupView> current(const std::shared_ptr<const StoreVersion>& version) const;
    // Keeps the view while its version is the committed one and unlocked; a lock commits its version before
    // it drops the views, so a view offered meanwhile is never kept. The one let go is freed after the slot
    // is released (a whole vault's view takes milliseconds to free), unless a reader still holds it.
    void offer(const SharedStore& store, const std::shared_ptr<const StoreVersion>& version,
               std::shared_ptr<const LookupView> view);
    void drop();

    mutable std::mutex slot_mutex;
    Keyed slot;
    std::mutex building;  // one reader makes a view at a time
    std::shared_ptr<const StateFollower> follower;
    std::once_flag following;
};

// The committed version, unlocked; or why it cannot be read.
std::expected<std::shared_ptr<const StoreVersion>, BridgeError> unlocked_version(const BridgeState& state);

// The view of the committed version, unlocked: the one kept, or one made now; or why it cannot be read.
std::expected<std::shared_ptr<const LookupView>, BridgeError> current_lookup_view(const BridgeState& state);

// The same rows as collect_page_matches for each page, found as the route finds them: through a host
// index over one copy of what the lookup reads of the vault.
std::vector<std::vector<LookupMatch>> indexed_page_matches(const VaultData& vault,
                                                           const std::vector<std::string>& pages);

// match_records_for_origin from the route's view of the version the caller reads: the view is made once a
// version, so that a route which matches pages pays what the page lookup pays.
std::vector<LookupMatch> held_page_matches(const BridgeState& state, const StoreReadGuard& held, std::string_view page);

}  // namespace quorvane
