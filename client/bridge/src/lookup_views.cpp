/*
 * Keeps one prepared view of the store's committed version, so that page lookups and the record
 * listing need not go through the whole vault each time. A view is made from a version's lookup
 * copy, either by a reader that finds none kept or by the follower when the store commits. Both
 * ways end in offer, which keeps the view only while its version is still the committed one. The
 * slot is read and changed under slot_mutex; a reader that makes a view holds building first and
 * takes slot_mutex inside it.
 */
#include "lookup_views.hpp"

#include <functional>
#include <utility>

#include "json/record_writer.hpp"
#include "lookup_copy.hpp"
#include "record_listing.hpp"

namespace quorvane {

// The contours are taken from data_ after the move, since they point into it. resources[k] and
// sites[k] are pushed in step with contours[k], and page_matches relies on that shared position.
LookupView::LookupView(VaultData copied) : data_(std::move(copied)) {
    indexed_.contours = profiles_with_contours(data_);
    for (const auto& contour : indexed_.contours) {
        indexed_.resources.push_back(resource_hosts(contour.index));
        indexed_.sites.push_back(site_hosts(contour.index));
    }
}

std::vector<LookupMatch> LookupView::page_matches(std::string_view page) const {
    return page_matches_among(
        indexed_.contours, page,
        [&](std::size_t k, const Url& url) -> Positions { return indexed_.resources[k].candidates(url); },
        [&](std::size_t k, const Url& url) -> Positions { return indexed_.sites[k].candidates(url); });
}

const std::string& LookupView::listing_text() const {
    // Readers share one const view: the first to ask writes the text while the others wait, and it
    // is not written again, so the reference returned lasts as long as the view.
    std::call_once(listing_once_, [&] { listing_ = json::write_text(origin_credentials_among(indexed_.contours)); });
    return listing_;
}

std::shared_ptr<const LookupView> LookupViews::current(const std::shared_ptr<const StoreVersion>& version) const {
    std::lock_guard held(slot_mutex);
    // Neither owner ordering before the other means that both pointers share one control block,
    // which holds even after the slot's version has expired. An empty slot would equal a null
    // version, hence the test of slot.view as well.
    bool same = !slot.version.owner_before(version) && !version.owner_before(slot.version);
    return slot.view && same ? slot.view : nullptr;
}

void LookupViews::offer(const SharedStore& store, const std::shared_ptr<const StoreVersion>& version,
                        std::shared_ptr<const LookupView> view) {
    // Declared before the guard, so destroyed after the lock is released. It carries the refused
    // view on the early return, or the replaced one after the swap.
    Keyed let_go{{}, std::move(view)};
    std::lock_guard held(slot_mutex);
    // Compared without a hold on the committed version: a hold taken here could be its last, and free it
    // under the slot's lock.
    if (!store.is_committed(version) || is_vault_locked(version->store)) return;
    std::swap(slot, let_go);
    slot.version = version;
}

void LookupViews::drop() {
    Keyed let_go;
    std::lock_guard held(slot_mutex);
    std::swap(slot, let_go);
}

std::shared_ptr<LookupViews> new_lookup_views() { return std::make_shared<LookupViews>(); }

namespace {

// The store's commits make views from then on. The follower refers to the views weakly: views kept by a gone
// bridge are never made.
void follow_store(const BridgeState& state) {
    std::call_once(state.lookup_views->following, [&] {
        std::weak_ptr<LookupViews> weak = state.lookup_views;
        std::weak_ptr<SharedStore> store = state.store;
        auto follower = std::make_shared<StateFollower>();
        follower->prepare = [weak, store](const std::shared_ptr<const StoreVersion>& version) -> std::function<void()> {
            // The copying and indexing are done here, and the returned function only offers the
            // result. A locked version gets a function that does nothing.
            if (weak.expired() || is_vault_locked(version->store)) return [] {};
            auto view = std::make_shared<const LookupView>(lookup_copy(version->store.data));
            return [weak, store, version, view] {
                auto views = weak.lock();
                auto shared = store.lock();
                if (views && shared) views->offer(*shared, version, view);
            };
        };
        follower->drop = [weak] {
            if (auto views = weak.lock()) views->drop();
        };
        state.lookup_views->follower = follower;
        state.store->followers().add(follower);
    });
}

// The view of a version: the one kept, or one made now from the version alone (no lock: a version never
// changes) and offered to later readers. One reader makes a view at a time; the others find it made.
std::shared_ptr<const LookupView> view_of(const BridgeState& state,
                                          const std::shared_ptr<const StoreVersion>& version) {
    LookupViews& views = *state.lookup_views;
    follow_store(state);
    if (auto view = views.current(version)) return view;
    std::lock_guard building(views.building);
    // Asked again under the lock, because the reader that held it before may have offered this
    // very view.
    if (auto view = views.current(version)) return view;
    auto view = std::make_shared<const LookupView>(lookup_copy(version->store.data));
    // The offer is refused when another version has been committed meanwhile; the caller still
    // gets the view of the version it asked for.
    views.offer(*state.store, version, view);
    return view;
}

}  // namespace

std::expected<std::shared_ptr<const StoreVersion>, BridgeError> unlocked_version(const BridgeState& state) {
    auto reading = read_bridge_store(state);
    if (!reading) return std::unexpected(reading.error());
    return reading->version();
}

std::expected<std::shared_ptr<const LookupView>, BridgeError> current_lookup_view(const BridgeState& state) {
    auto version = unlocked_version(state);
    if (!version) return std::unexpected(version.error());
    return view_of(state, *version);
}

std::vector<std::vector<LookupMatch>> indexed_page_matches(const VaultData& vault,
                                                           const std::vector<std::string>& pages) {
    LookupView view(lookup_copy(vault));
    std::vector<std::vector<LookupMatch>> out;
    out.reserve(pages.size());
    for (const auto& page : pages) out.push_back(view.page_matches(page));
    return out;
}

std::vector<LookupMatch> held_page_matches(const BridgeState& state, const StoreReadGuard& held,
                                           std::string_view page) {
    // The view is that of the caller's own reading, so the rows fit the state being read even if a
    // commit comes in between.
    std::vector<LookupMatch> matches = view_of(state, held.version())->page_matches(page);
    sort_matches_by_title(matches);
    return matches;
}

}  // namespace quorvane
