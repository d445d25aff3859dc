/*
 * Brings the cached contour and the stored session token up to date after a node call, either
 * following a write or as a sync of its own. A sync reads what it needs under the store lock, lets
 * the lock go while the node answers, then locks again to store the result. As the store may have
 * changed in between, a new snapshot is stored only after the profile is checked again, and a
 * token only if the stored one is still that of the start. A failed refresh after a write never
 * turns the write into an error.
 */
#include "store/write_result.hpp"

#include "common/text_pattern.hpp"
#include "json/record_wipe.hpp"
#include "store/remote_session.hpp"
#include "store/store_texts.hpp"
#include "sync/contour_refresh.hpp"
#include "sync/sync.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {
namespace {

// The profile a write-back is for must still exist and be pinned as when the request went out.
std::expected<void, std::string> check_profile_unchanged(const VaultStore& store, const std::string& profile_id,
                                                         const std::optional<std::string>& fingerprint) {
    // Comes first because the store may have been locked while the request was out.
    if (auto unlocked = ensure_unlocked(store); !unlocked) return fail_with(unlocked.error());
    auto profile = require_profile(store, profile_id);
    if (!profile) return fail_with(profile.error());
    // The comparison covers absence too: a pin added or removed in the meantime counts as a
    // change, just like a different one.
    if (profile->fingerprint != fingerprint) return std::unexpected(std::string(sync_texts::profile_changed));
    return {};
}

// The session's token goes into the stored profile only when it is a real token and nobody stored a newer
// one (a sign-in by another command) while this command waited for the node.
bool store_session_token(Profile& profile, const std::string& started_with, const std::string& token) {
    // With "a" at the start and "b" now, a stored "a" is replaced, while a stored "c" is kept. An
    // unchanged token returns false too, which lets `record_sync_check` skip a needless save.
    if (token.empty() || profile.token != started_with || profile.token == token) return false;
    profile.token = token;
    return true;
}

// What a sync remembers from before the request: the session itself, the revision to ask against,
// and the pin and token that the store is compared with afterwards.
struct SyncStart {
    ApiSession session;
    std::optional<std::int64_t> cached_revision;
    std::optional<std::string> fingerprint;
    std::string token;
};

// Everything is copied while the guard is held, and the guard ends with this function, so no lock
// is held across the node call.
std::expected<SyncStart, std::string> start_sync(const SharedVaultStore& state, const std::string& profile_id,
                                                 const SessionLimits& limits) {
    auto guard = read_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto session = session_for_profile(**guard, profile_id, limits);
    if (!session) return std::unexpected(std::move(session.error()));
    auto revision = contour_revision(**guard, profile_id);
    auto fingerprint = session_pinned_fingerprint(*session);
    // Read before any request is made; the session's token may differ by the time the answer is
    // stored.
    std::string token = current_token(*session);
    return SyncStart{std::move(*session), revision, std::move(fingerprint), std::move(token)};
}

// A new snapshot: stored (with the session's token, so one save serves both) after the profile check.
CommandResult store_synced_snapshot(const SharedVaultStore& state, const std::string& profile_id,
                                    const SyncStart& start, Snapshot snapshot) {
    json::WipeTextsOnExit wipe_snapshot(snapshot);  // what a refusal leaves of it
    auto guard = lock_store(state);
    if (!guard) return std::unexpected(std::move(guard.error()));
    VaultStore& store = **guard;
    if (auto checked = check_profile_unchanged(store, profile_id, start.fingerprint); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // The pointer is used without a test because the check above has just found the profile under
    // this same guard. The token goes in before the snapshot is written, since that write is what
    // saves both.
    store_session_token(*stored_profile(store, profile_id), start.token, current_token(start.session));
    // Copied now, as the snapshot is moved away on the next line and the reply still needs the
    // number.
    const std::int64_t revision = snapshot.revision;
    auto written = write_snapshot_to_contour(store, profile_id, std::move(snapshot), start.fingerprint);
    if (!written) return fail_with(written.error());
    return json::JsonValue{{"changed", true}, {"revision", revision}};
}

// Not modified: the check time moves, and the token when it changed.
CommandResult record_sync_check(const SharedVaultStore& state, const std::string& profile_id, const SyncStart& start,
                                std::int64_t revision) {
    return with_unlocked_store(state, [&](VaultStore& store) -> CommandResult {
        bool changed = false;
        // The contour or the profile may have gone while the node was answering. Whatever is
        // missing is skipped, and if both are, nothing is saved and the reply stays the same.
        if (auto contour = store.data.contours.find(profile_id); contour != store.data.contours.end()) {
            contour->second.edit().checked_at = now_timestamp(store.services.clock);
            changed = true;
        }
        if (Profile* profile = stored_profile(store, profile_id)) {
            // The call has to stand left of `||`: with `changed` first, a moved check time would
            // short-circuit it and the new token would not be stored.
            changed = store_session_token(*profile, start.token, current_token(start.session)) || changed;
        }
        if (changed) {
            if (auto saved = save_vault_file(store); !saved) return fail_with(saved.error());
        }
        return json::JsonValue{{"changed", false}, {"revision", revision}};
    });
}

}  // namespace

// Only a reference to the session is kept across the suspension, so the caller must keep it alive
// until this finishes.
boost::asio::awaitable<std::expected<void, std::string>> refresh_contour_after_write(SharedVaultStore state,
                                                                                     std::string profile_id,
                                                                                     const ApiSession& session) {
    const std::optional<std::string> fingerprint = session_pinned_fingerprint(session);
    // The lambda holds its own copies of the id and the pin, so it does not depend on this
    // coroutine's variables wherever the write-back is moved.
    WriteBack write_back{profile_id, fingerprint,
                         [profile_id, fingerprint](const VaultStore& store) {
                             return check_profile_unchanged(store, profile_id, fingerprint);
                         },
                         fill_text(store_texts::store_busy, {PoisonError::message})};
    // Named rather than temporary: g++ 12 destroys some temporaries of a co_await's arguments twice.
    RefreshTexts texts{std::string(store_texts::cache_refresh_timed_out), std::string(store_texts::snapshot_missing)};
    co_return co_await refresh_contour(session, std::move(state), std::move(write_back), std::move(texts),
                                       session.limits.contour_refresh);
}

boost::asio::awaitable<json::JsonValue> finish_remote_write(SharedVaultStore state, std::string profile_id,
                                                            const ApiSession& session, json::JsonValue reply) {
    // Why a refresh failed is not shown: the write itself succeeded.
    auto refreshed = co_await refresh_contour_after_write(std::move(state), std::move(profile_id), session);
    // A reply such as null has no place for the flag, so an object replaces it: with a failed
    // refresh the result is {"saved": true, "cache_synced": false}. An object reply keeps its
    // members.
    if (!reply.is_object()) reply = json::JsonValue::object({{"saved", true}});
    reply["cache_synced"] = refreshed.has_value();
    co_return reply;
}

boost::asio::awaitable<CommandResult> sync_profile_contour(SharedVaultStore state, std::string profile_id,
                                                           SessionLimits limits) {
    auto start = start_sync(state, profile_id, limits);
    if (!start) co_return std::unexpected(std::move(start.error()));
    // Passing the cached revision lets the node answer that nothing is newer; without one there is
    // nothing to compare with.
    auto fetched = co_await fetch_snapshot(start->session, start->cached_revision);
    if (!fetched) co_return fail_with(fetched.error());
    if (auto* changed = std::get_if<SnapshotFetch::Changed>(&fetched->kind)) {
        // Storing runs without a suspension point, so the store lock taken inside is never held
        // across a `co_await`.
        co_return store_synced_snapshot(state, profile_id, *start, std::move(changed->snapshot));
    }
    co_return record_sync_check(state, profile_id, *start,
                                std::get<SnapshotFetch::NotModified>(fetched->kind).revision);
}

}  // namespace quorvane
