/*
 * Tells which stored records could take a password that was just typed on a page. The request is
 * validated, the page's matches are collected and filtered by username, and each matched profile's
 * contour is refreshed from its node. The matches are then collected again from the refreshed
 * store and turned into candidates, and those whose present password equals the typed one are
 * dropped. A store reading is held only within a block or helper that does not wait on the
 * network, so data carried from one step to the next is owned copies. The first error ends the
 * whole check.
 */
#include "bridge/password_updates/check.hpp"

#include <algorithm>
#include <unordered_set>

#include "bridge/bridge_texts.hpp"
#include "bridge/lookup_views.hpp"
#include "bridge/online_entry.hpp"
#include "common/unicode_trim.hpp"
#include "common/wipe.hpp"
#include "store/resource_origin.hpp"
#include "sync/site_session.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

// Both limits count bytes, not characters: a username of 100 two-byte letters just fits.
constexpr std::size_t max_username_bytes = 200;
constexpr std::size_t max_password_bytes = 16 * 1024;

BridgeError bad_check() { return BridgeError::bad_request(std::string(bridge_texts::check_update_input)); }

template <class T>
const T* first_with_id(const std::vector<T>& records, std::int64_t id) {
    auto found = std::find_if(records.begin(), records.end(), [id](const T& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

const Profile* first_profile(const VaultData& vault, std::string_view id) {
    auto found =
        std::find_if(vault.profiles.begin(), vault.profiles.end(), [&](const Profile& p) { return p.id == id; });
    return found == vault.profiles.end() ? nullptr : &*found;
}

// An admin of the node, or granted "manage" or "write" on the entry itself.
bool may_write_entry(const Snapshot& snapshot, const Profile& profile, std::int64_t entry_id) {
    // The role is taken from the cached user list, under the profile's own username. A user
    // missing from that list is not an admin and needs a grant on the entry.
    const bool admin = std::any_of(snapshot.users.begin(), snapshot.users.end(), [&](const User& user) {
        return user.username == profile.username && user.role == Role::admin;
    });
    if (admin) return true;
    return std::any_of(snapshot.permissions.begin(), snapshot.permissions.end(), [&](const ScopePermission& grant) {
        // The kind is compared as well as the id, since a grant of another kind may carry the same
        // number.
        return grant.kind == "entry" && grant.id == entry_id && (grant.access == "manage" || grant.access == "write");
    });
}

// The change stamp and scope of the match's record where it lives, or none when the record is not there
// (or is an entry the profile's user may not write).
std::optional<std::pair<std::string, UpdateScope>> record_stamp(const VaultData& vault, const Profile& profile,
                                                                const Snapshot& snapshot, const LookupMatch& match) {
    switch (match.kind) {
        case RecordKind::entry: {
            // Entries of a local profile are never candidates; only its personal accounts and
            // sites can be.
            if (profile_is_local(profile) || !may_write_entry(snapshot, profile, match.record_id)) return std::nullopt;
            const Entry* entry = first_with_id(snapshot.entries, match.record_id);
            if (entry == nullptr) return std::nullopt;
            return std::pair{entry->updated_at, UpdateScope::shared};
        }
        case RecordKind::personal: {
            const std::vector<PersonalAccount>& accounts = *vault.personal_accounts;
            auto account = std::find_if(accounts.begin(), accounts.end(), [&](const PersonalAccount& a) {
                // The account must belong to the match's profile too, as in the credential lookup,
                // so both steps settle on the same record.
                return a.id == match.record_id && a.profile_id == match.profile_id;
            });
            if (account == accounts.end()) return std::nullopt;
            return std::pair{account->updated_at, UpdateScope::desktop};
        }
        case RecordKind::site: {
            auto site = std::find_if(snapshot.sites.begin(), snapshot.sites.end(),
                                     [&](const CachedSite& cached) { return cached.site.id == match.record_id; });
            if (site == snapshot.sites.end()) return std::nullopt;
            return std::pair{site->site.updated_at, UpdateScope::personal};
        }
    }
    return std::nullopt;
}

// Resource, environment and project names; each "" when its record is missing.
void name_placement(UpdateCandidate& candidate, const Snapshot& snapshot) {
    // A match without a resource, such as a site, has no placement. Otherwise the names are
    // followed from resource to environment to project, and a missing link stops there, keeping
    // the names already found.
    if (!candidate.match.resource_id) return;
    const Resource* resource = first_with_id(snapshot.resources, *candidate.match.resource_id);
    if (resource == nullptr) return;
    candidate.resource_name = resource->name;
    const Environment* environment = first_with_id(snapshot.environments, resource->environment_id);
    if (environment == nullptr) return;
    candidate.environment_name = environment->name;
    const Project* project = first_with_id(snapshot.projects, environment->project_id);
    if (project != nullptr) candidate.project_name = project->name;
}

// Brings one matched profile's contour up to date from its node; a local profile needs nothing. The
// session is opened from the committed version; only the write of the new contour takes the writer's lock.
asio::awaitable<std::expected<void, BridgeError>> refresh_matched_profile(BridgeState state, std::string profile_id) {
    std::optional<RemoteSession> remote;
    {
        // The reading ends with this block, before the node is awaited; only the opened session
        // goes on.
        auto reading = read_update_store(state);
        if (!reading) co_return std::unexpected(reading.error());
        const Profile* profile = find_profile(**reading, profile_id);
        // The profile was there when the matches were collected, but it may have been removed
        // while an earlier profile was being refreshed.
        if (profile == nullptr) co_return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
        if (profile_is_local(*profile)) co_return std::expected<void, BridgeError>{};
        auto opened = open_remote_session(**reading, profile_id, state.limits.session);
        if (!opened) co_return std::unexpected(BridgeError{BridgeError::Kind::NodeRequired});
        remote.emplace(std::move(*opened));
    }
    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    // Every failure of the refresh is reported as NodeRequired, whatever its cause.
    if (!co_await std::move(refreshing)) co_return std::unexpected(BridgeError{BridgeError::Kind::NodeRequired});
    co_return std::expected<void, BridgeError>{};
}

// The candidates of the refreshed cache, in match order.
std::expected<std::vector<UpdateCandidate>, BridgeError> current_candidates(const BridgeState& state,
                                                                            const CheckRequest& request) {
    auto reading = read_update_store(state);
    if (!reading) return std::unexpected(reading.error());
    const VaultData& vault = (**reading).data;
    std::vector<UpdateCandidate> candidates;
    // Matched afresh rather than reusing the first matches, because a refresh can add, change or
    // remove records. A match whose record can no longer be stamped is left out without an error.
    for (const LookupMatch& match : collect_update_matches(state, *reading, request)) {
        if (auto candidate = build_update_candidate(vault, match)) candidates.push_back(std::move(*candidate));
    }
    return candidates;
}

}  // namespace

std::expected<StoreReading, BridgeError> read_update_store(const BridgeState& state) {
    return read_bridge_store(state);
}

std::expected<void, BridgeError> validate_check_request(const CheckRequest& request) {
    auto origin = http_origin_of(request.origin);
    if (!origin || *origin != request.origin) return std::unexpected(bad_check());
    if (request.page_url) {
        auto page_origin = http_origin_of(*request.page_url);
        if (!page_origin || *page_origin != request.origin) return std::unexpected(bad_check());
    }
    // The username is measured after trimming, the same form in which it is compared later. The
    // password is measured as typed, spaces included, and must hold between 1 and 16384 bytes.
    if (trim_unicode_whitespace(request.username).size() > max_username_bytes) return std::unexpected(bad_check());
    if (request.password.empty() || request.password.size() > max_password_bytes) return std::unexpected(bad_check());
    return {};
}

std::vector<LookupMatch> filter_matches_by_username(std::vector<LookupMatch> matches, const CheckRequest& request) {
    std::string_view wanted = trim_unicode_whitespace(request.username);
    // A username that is empty or only white space filters nothing, so every match of the page
    // stays.
    if (wanted.empty()) return matches;
    // The stored username is compared exactly and untrimmed: "Ann" does not fit "ann". Erasing
    // keeps the title order of the remaining rows.
    std::erase_if(matches, [&](const LookupMatch& match) { return match.username != wanted; });
    return matches;
}

std::vector<LookupMatch> collect_update_matches(const BridgeState& state, const StoreReading& held,
                                                const CheckRequest& request) {
    // The full page address is preferred, as it tells the matching more than the origin alone.
    const std::string& page = request.page_url ? *request.page_url : request.origin;
    return filter_matches_by_username(held_page_matches(state, held, page), request);
}

std::optional<UpdateCandidate> build_update_candidate(const VaultData& vault, const LookupMatch& match) {
    const Profile* profile = first_profile(vault, match.profile_id);
    if (profile == nullptr) return std::nullopt;
    auto contour = vault.contours.find(profile->id);
    if (contour == vault.contours.end()) return std::nullopt;
    const Snapshot& snapshot = contour->second->snapshot;
    // The stamp is what decides whether the match can be updated; without one there is no
    // candidate. It goes into expected_updated_at as the record's state at the time of this check.
    auto stamp = record_stamp(vault, *profile, snapshot, match);
    if (!stamp) return std::nullopt;
    UpdateCandidate candidate{.match = match,
                              .expected_updated_at = std::move(stamp->first),
                              .profile_username = profile->username,
                              .server_url = profile->server_url,
                              .scope = stamp->second};
    name_placement(candidate, snapshot);
    return candidate;
}

asio::awaitable<std::expected<CheckReply, BridgeError>> bridge_password_update_check(BridgeState state,
                                                                                     CheckRequest request) {
    // Covers each way out of this coroutine, early errors included. The handler has a guard of its
    // own, because a short password can leave its bytes in the request that was moved from.
    WipeOnExit wipe_password(request.password);
    if (auto valid = validate_check_request(request); !valid) co_return std::unexpected(valid.error());
    std::vector<LookupMatch> matches;
    {
        auto reading = read_update_store(state);
        if (!reading) co_return std::unexpected(reading.error());
        // The matches are copies, so they can be walked below while refreshes commit new versions
        // of the store.
        matches = collect_update_matches(state, *reading, request);
    }
    // One refresh per profile, in the order of its first match; the first failure ends the request.
    std::unordered_set<std::string> handled;
    for (const LookupMatch& match : matches) {
        // insert reports false for a profile already handled: matches of profiles A, B, A refresh
        // A and then B.
        if (!handled.insert(match.profile_id).second) continue;
        auto refreshing = refresh_matched_profile(state, match.profile_id);
        auto refreshed = co_await std::move(refreshing);
        if (!refreshed) co_return std::unexpected(refreshed.error());
    }
    auto candidates = current_candidates(state, request);
    if (!candidates) co_return std::unexpected(candidates.error());

    CheckReply kept;
    for (UpdateCandidate& candidate : *candidates) {
        CredentialRequest record{candidate.match.profile_id, candidate.match.kind, candidate.match.record_id};
        // The present password is fetched the same way as for filling, so it may come from the
        // node and not from the cache.
        auto fetching = fetch_bridge_credential(state, std::move(record));
        auto credential = co_await std::move(fetching);
        if (!credential) co_return std::unexpected(credential.error());
        // Compared first and wiped straight after, so that the fetched secret does not outlive its
        // use; only the boolean is kept.
        const bool already_set = credential->password == request.password;
        wipe(*credential);
        // Candidates are moved over one by one in match order, so the reply keeps the title order.
        // When every record already has this password, the reply has no matches, which is not an
        // error.
        if (!already_set) kept.matches.push_back(std::move(candidate));
    }
    co_return kept;
}

asio::awaitable<HttpAnswer> bridge_password_update_check_handler(BridgeState state, CheckRequest request) {
    WipeOnExit wipe_password(request.password);
    auto checking = bridge_password_update_check(std::move(state), std::move(request));
    auto reply = co_await std::move(checking);
    if (!reply) co_return bridge_error_response(reply.error());
    co_return json_answer(200, json::write_text(*reply));
}

}  // namespace quorvane
