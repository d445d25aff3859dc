/*
 * A refresh downloads the snapshot before taking the store lock, then replaces the profile's token
 * and contour in one locked step. The old values are set aside first, so a failed save can put
 * them back before the lock is released. The write-back can also be called alone with a snapshot
 * already at hand. Replaced and rejected contours are wiped because they hold secrets.
 */
#include "sync/contour_refresh.hpp"

#include "json/record_wipe.hpp"
#include "net/time_limit.hpp"
#include "sync/sync.hpp"

#include <algorithm>

namespace quorvane {
namespace {

// The pointer leads into the profile list, so it holds only while the store is locked and the list
// is not rearranged.
Profile* find_stored_profile(VaultStore& store, const std::string& id) {
    auto found = std::find_if(store.data.profiles.begin(), store.data.profiles.end(),
                              [&](const Profile& profile) { return profile.id == id; });
    return found == store.data.profiles.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, std::string> write_back_snapshot(const ApiSession& session, const SharedVaultStore& store,
                                                     const WriteBack& write_back, Snapshot snapshot) {
    json::WipeTextsOnExit wipe_snapshot(snapshot);  // what a refusal leaves of it
    auto guard = store->lock();
    if (!guard) return std::unexpected(write_back.store_busy_text);
    VaultStore& vault = **guard;
    // The caller's check comes before the first change, so a refusal here or a missing profile
    // below leaves the vault untouched.
    if (auto checked = write_back.check(vault); !checked) return std::unexpected(checked.error());
    Profile* profile = find_stored_profile(vault, write_back.profile_id);
    if (profile == nullptr) return std::unexpected(VaultError::profile_not_found(write_back.profile_id).text());

    // What a failed store puts back: the token and the contour are all that storing changes, so they are
    // kept aside rather than a copy of the whole payload (which would double the memory of a large store).
    std::optional<std::string> previous_token = profile->token;
    // Extracting moves the old contour out of the map without copying it. From here the map has no
    // entry for this profile, so the failure path must insert it again; with no earlier contour
    // the handle is simply empty.
    auto previous_contour = vault.data.contours.extract(write_back.profile_id);
    std::string token = current_token(session);
    if (!token.empty()) profile->token = std::move(token);

    auto stored = write_snapshot_to_contour(vault, write_back.profile_id, std::move(snapshot), write_back.fingerprint);
    if (stored) {
        // The contour it replaced holds the store's secrets as they were.
        if (!previous_contour.empty()) json::wipe_texts(previous_contour.mapped());
        return {};
    }
    // The profile is looked up again, since the failed call had the whole vault to change and the
    // earlier pointer may no longer hold.
    if (Profile* again = find_stored_profile(vault, write_back.profile_id)) again->token = std::move(previous_token);
    // A failed save can leave the new contour in the map. Its texts are wiped before the erase,
    // which would free the memory without clearing it.
    if (auto unsaved = vault.data.contours.find(write_back.profile_id); unsaved != vault.data.contours.end())
        json::wipe_texts(unsaved->second);
    vault.data.contours.erase(write_back.profile_id);
    // Inserting a node does not replace an existing key, so without the erase above the old
    // contour would not get back in.
    if (!previous_contour.empty()) vault.data.contours.insert(std::move(previous_contour));
    return std::unexpected(stored.error().text());
}

boost::asio::awaitable<std::expected<void, std::string>> refresh_contour(const ApiSession& session,
                                                                         SharedVaultStore store, WriteBack write_back,
                                                                         RefreshTexts texts,
                                                                         std::chrono::milliseconds limit) {
    // No revision is sent, which asks for the whole snapshot; an answer of not modified is
    // therefore an error below.
    auto download = fetch_snapshot(session, std::nullopt);
    auto fetched = co_await within(std::move(download), limit);
    // The outer result tells whether the limit was kept, the inner one whether the download
    // worked.
    if (!fetched) co_return std::unexpected(std::move(texts.timed_out));
    if (!*fetched) co_return std::unexpected(fetched->error().text());
    auto* changed = std::get_if<SnapshotFetch::Changed>(&(*fetched)->kind);
    if (changed == nullptr) co_return std::unexpected(std::move(texts.not_modified));
    Snapshot snapshot = std::move(changed->snapshot);
    // Drops the rest of the download before the write-back, which may wait for the store lock.
    fetched.reset();
    co_return write_back_snapshot(session, store, write_back, std::move(snapshot));
}

}  // namespace quorvane
