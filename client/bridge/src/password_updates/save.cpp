/*
 * Puts a new password on one stored credential, on its node or in the local vault, once the
 * caller's picture of that credential is shown to be current. The handler passes the request to
 * the save routine, which resolves it against the cache and branches on the record kind: a
 * personal account is finished under one store lock, while a site or entry needs a session, a node
 * call and then a contour refresh. Store locks are taken in short scopes that end before a node
 * call is awaited, so later steps check the profile and the stamp again. Failures travel as
 * BridgeError and become an HTTP answer only in the handler.
 */
#include "bridge/password_updates/save.hpp"

#include <algorithm>
#include <variant>

#include "api/client_entries.hpp"
#include "api/client_sharing.hpp"
#include "api/client_sites.hpp"
#include "bridge/bridge_texts.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "store/personal_accounts.hpp"
#include "sync/site_session.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

using Written = std::expected<void, BridgeError>;

BridgeError failure(BridgeError::Kind kind) { return BridgeError{kind}; }

// A false cache_synced does not put the save in doubt: the node has taken the password and only
// the refresh after it did not succeed.
json::JsonValue saved_reply(bool cache_synced) {
    return json::JsonValue{{"cache_synced", cache_synced}, {"saved", true}};
}

// The id has already picked the profile; comparing user name and address catches an id whose
// profile now signs in as someone else or points to another node.
bool same_profile(const Profile& profile, const UpdateRequest& request) {
    return profile.username == request.profile_username && profile.server_url == request.server_url;
}

// The session of the request's profile as stored now, once it is the profile the extension named.
std::expected<RemoteSession, BridgeError> checked_session(const BridgeState& state, const UpdateRequest& request) {
    auto reading = state.store->lock_reading();
    if (!reading) return std::unexpected(failure(BridgeError::Kind::StoreBusy));
    // The cause of a failed opening is dropped, and the caller learns only that the node is
    // required.
    auto remote = open_remote_session(**reading, request.record.profile_id, state.limits.session);
    if (!remote) return std::unexpected(failure(BridgeError::Kind::NodeRequired));
    if (!same_profile(remote->profile, request)) return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    // The session leaves by value and the reading guard ends here, so the node calls that use it
    // run without the store lock.
    return std::move(*remote);
}

// Under the store lock: the profile unchanged since the session was opened, then its cached record.
template <class Found>
std::expected<Found, BridgeError> read_cached(const BridgeState& state, const RemoteSession& remote, const auto& find) {
    // Found must own its data, because the guard is released on return and a pointer into the
    // snapshot would outlive it. It cannot be deduced from the arguments, so callers name it.
    auto reading = state.store->lock_reading();
    if (!reading) return std::unexpected(failure(BridgeError::Kind::StoreBusy));
    // The lock was free since the session was opened. Without this check, a record cached for an
    // edited profile could be written through a session of the old one.
    if (!ensure_profile_unchanged(remote.profile, **reading)) {
        return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    }
    const Contour* contour = find_contour(**reading, remote.profile.id);
    if (contour == nullptr) return std::unexpected(failure(BridgeError::Kind::NotFound));
    std::optional<Found> found = find(contour->snapshot);
    if (!found) return std::unexpected(failure(BridgeError::Kind::NotFound));
    return std::move(*found);
}

asio::awaitable<Written> write_site_password(BridgeState state, const RemoteSession& remote,
                                             const UpdateRequest& request) {
    const std::int64_t id = request.record.record_id;
    auto cached = read_cached<Site>(state, remote, [id](const Snapshot& snapshot) -> std::optional<Site> {
        for (const CachedSite& site : snapshot.sites) {
            if (site.site.id == id) return site.site;
        }
        return std::nullopt;
    });
    if (!cached) co_return std::unexpected(cached.error());
    // The lock was also released after the candidate was resolved, so the stamp and user name are
    // compared again on this fresh copy.
    if (cached->updated_at != request.expected_updated_at || cached->username != request.check.username) {
        co_return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    }
    // The address and user name are sent back as cached, so only the password changes. The stamp
    // goes along, and a 409 from the node becomes CredentialChanged.
    EditSite edit{cached->url, cached->username, request.check.password, request.expected_updated_at};
    // Declared after edit and so destroyed before it, which means the string still exists when it
    // is wiped, on the failure path too.
    WipeOnExit wipe_password(*edit.password);
    auto updating = api_update_site(remote.session, cached->id, edit, state.limits.call);
    auto updated = co_await std::move(updating);
    if (!updated) co_return std::unexpected(map_password_update_status(updated.error()));
    co_return Written{};
}

// What the entry update sends of the cached entry: all but the password, one-time secret and note, which
// come from the request and the node.
struct CachedEntry {
    std::string updated_at;
    EntryFields fields;
};

// Copies the entry out of the snapshot with the password, one-time secret and note left empty; the
// caller must fill these three before sending.
std::optional<CachedEntry> cached_entry(const Snapshot& snapshot, std::int64_t id) {
    for (const Entry& entry : snapshot.entries) {
        if (entry.id != id) continue;
        AccountFields account{entry.name, entry.username, {}, {}, entry.expires_at, entry.password_period_days};
        return CachedEntry{entry.updated_at, EntryFields{std::move(account), {}, entry.auth_source_resource_id}};
    }
    return std::nullopt;
}

asio::awaitable<Written> write_entry_password(BridgeState state, const RemoteSession& remote,
                                              const UpdateRequest& request) {
    const std::int64_t id = request.record.record_id;
    // One lookup serves both readings of the cache, before and after the secret is fetched.
    auto find = [id](const Snapshot& snapshot) { return cached_entry(snapshot, id); };
    auto cached = read_cached<CachedEntry>(state, remote, find);
    if (!cached) co_return std::unexpected(cached.error());

    // The update carries the whole entry, so without this call it would send an empty one-time
    // secret and note in place of the node's.
    auto reading_secret = api_entry_secret(remote.session, id);
    auto secret = co_await std::move(reading_secret);
    if (!secret) co_return std::unexpected(map_password_update_status(secret.error()));
    EntryFields& fields = cached->fields;
    fields.account.password = request.check.password;
    fields.account.otp_secret = secret->otp_secret;
    fields.note = secret->note;
    // Wiped as soon as both values are copied, since this frame stays alive through another node
    // call.
    json::wipe_texts(*secret);
    WipeOnExit wipe_password(fields.account.password);
    WipeOnExit wipe_otp_secret(fields.account.otp_secret);
    WipeOnExit wipe_note(fields.note);

    // A refresh or an edit while the secret was read is noticed before the write.
    auto current = read_cached<CachedEntry>(state, remote, find);
    if (!current) co_return std::unexpected(current.error());
    // If the request holds 2026-01-01T00:00:00Z and a refresh during the secret call brought a
    // later stamp, the update stops here with nothing written. The second reading serves only this
    // check; the fields sent come from the first.
    if (current->updated_at != request.expected_updated_at) {
        co_return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    }
    // A change on the node that the cache has not seen passes the check above, so the stamp is
    // sent as well.
    auto updating = api_update_entry(remote.session, id, request.expected_updated_at, fields);
    auto updated = co_await std::move(updating);
    if (!updated) co_return std::unexpected(map_password_update_status(updated.error()));
    co_return Written{};
}

}  // namespace

BridgeError map_password_update_status(const ApiError& error) {
    switch (error.api_status()) {
        case 400: return BridgeError::bad_request(std::string(bridge_texts::check_update_input));
        case 401:
        case 403: return failure(BridgeError::Kind::UpdateForbidden);
        case 409: return failure(BridgeError::Kind::CredentialChanged);
        // A 404 or a 500 lands here too; NotFound is answered only from the cache.
        default: return failure(BridgeError::Kind::NodeRequired);
    }
}

std::expected<UpdateCandidate, BridgeError> resolve_update_candidate(const BridgeState& state,
                                                                     const UpdateRequest& request) {
    if (auto valid = validate_check_request(request.check); !valid) return std::unexpected(valid.error());
    auto reading = read_update_store(state);
    if (!reading) return std::unexpected(reading.error());
    const VaultData& vault = (**reading).data;
    const auto matches = collect_update_matches(state, *reading, request.check);
    const CredentialRequest& wanted = request.record;
    // The three parts are needed together, as a site and an entry of one profile may both have id
    // 4.
    auto chosen = std::find_if(matches.begin(), matches.end(), [&](const LookupMatch& match) {
        return match.profile_id == wanted.profile_id && match.kind == wanted.kind &&
               match.record_id == wanted.record_id;
    });
    if (chosen == matches.end()) return std::unexpected(failure(BridgeError::Kind::NotFound));
    auto candidate = build_update_candidate(vault, *chosen);
    // The page does match the record, but the candidate rules refuse it, hence a different answer
    // from the one above.
    if (!candidate) return std::unexpected(failure(BridgeError::Kind::UpdateForbidden));
    // An empty stamp is refused by itself, because two empty ones would compare equal and prove
    // nothing.
    if (request.expected_updated_at.empty() || request.expected_updated_at != candidate->expected_updated_at ||
        request.profile_username != candidate->profile_username || request.server_url != candidate->server_url) {
        return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    }
    return std::move(*candidate);
}

std::expected<json::JsonValue, BridgeError> update_personal_account_password(const BridgeState& state,
                                                                             const UpdateRequest& request) {
    // Held until return with no await in between, so the account cannot change between the checks
    // and the save.
    auto guard = lock_bridge_store(state);
    if (!guard) return std::unexpected(guard.error());
    VaultStore& store = **guard;
    const std::vector<PersonalAccount>& accounts = *store.data.personal_accounts;
    auto account = std::find_if(accounts.begin(), accounts.end(), [&](const PersonalAccount& a) {
        return a.profile_id == request.record.profile_id && a.id == request.record.record_id;
    });
    if (account == accounts.end()) return std::unexpected(failure(BridgeError::Kind::NotFound));
    const Profile* profile = find_profile(store, request.record.profile_id);
    if (profile == nullptr) return std::unexpected(failure(BridgeError::Kind::NotFound));
    // Resolving the candidate released its own lock, so the same facts are checked again under
    // this one.
    if (account->updated_at != request.expected_updated_at || !same_profile(*profile, request) ||
        account->username != request.check.username) {
        return std::unexpected(failure(BridgeError::Kind::CredentialChanged));
    }
    // Everything but the password is copied from the stored account, so the one-time secret,
    // expiry and period survive the write.
    PersonalAccountFields fields{
        account->resource_id, AccountFields{account->name, account->username, request.check.password,
                                            account->otp_secret, account->expires_at, account->password_period_days}};
    WipeOnExit wipe_password(fields.account.password);
    WipeOnExit wipe_otp_secret(fields.account.otp_secret);
    // The account list is put back by the store whenever the write or the save fails; why is not told.
    auto saved = upsert_personal_account(store, request.record.profile_id, account->id, fields);
    if (!saved) return std::unexpected(failure(BridgeError::Kind::StoreBusy));
    // The returned record is not part of the reply, so its texts are wiped at once.
    json::wipe_texts(*saved);
    return saved_reply(true);
}

asio::awaitable<std::expected<json::JsonValue, BridgeError>> bridge_password_update_save(BridgeState state,
                                                                                         UpdateRequest request) {
    WipeOnExit wipe_password(request.check.password);
    // The candidate serves only as a gate; its values are dropped and the later steps read the
    // store anew.
    if (auto candidate = resolve_update_candidate(state, request); !candidate) {
        co_return std::unexpected(candidate.error());
    }
    if (request.record.kind == RecordKind::personal) co_return update_personal_account_password(state, request);

    auto remote = checked_session(state, request);
    if (!remote) co_return std::unexpected(remote.error());
    Written written;
    if (request.record.kind == RecordKind::site) {
        // The session and request are passed by reference, which holds because this frame stays
        // suspended, with both alive, until the write ends.
        auto writing = write_site_password(state, *remote, request);
        written = co_await std::move(writing);
    } else {
        auto writing = write_entry_password(state, *remote, request);
        written = co_await std::move(writing);
    }
    if (!written) co_return std::unexpected(written.error());
    // Reached only after a successful write. A failed refresh is reported in the reply, not as an
    // error, since the password is already changed.
    auto refreshing = refresh_contour_for_bridge(*remote, state.store);
    const bool synced = co_await std::move(refreshing);
    co_return saved_reply(synced);
}

asio::awaitable<HttpAnswer> bridge_password_update_handler(BridgeState state, UpdateRequest request) {
    // The save routine guards its own copy of the request; this guard covers what the move leaves
    // in this frame.
    WipeOnExit wipe_password(request.check.password);
    auto saving = bridge_password_update_save(std::move(state), std::move(request));
    auto reply = co_await std::move(saving);
    if (!reply) co_return bridge_error_response(reply.error());
    co_return json_answer(200, reply->dump());
}

}  // namespace quorvane
