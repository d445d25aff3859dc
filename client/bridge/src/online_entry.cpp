/*
 * Answers a request for one record's username, password and one-time code. The record is looked up
 * in the vault under a store reading and its values are copied into the reply. When the profile's
 * own cached user on a remote node is not an admin, the password and code are then replaced by
 * what the node returns. The reading ends before the node is called, so whatever the call needs is
 * copied or built beforehand. Each buffer that held a secret is wiped as soon as its text has been
 * passed on.
 */
#include "online_entry.hpp"

#include <algorithm>

#include "api/client_sharing.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "json/text_writer.hpp"
#include "store/totp.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

// Views into the vault's own texts, valid while the store lock is held: the cache's secrets are read in
// place, never copied.
struct CachedCredential {
    std::string_view username;
    std::string_view password;
    std::string_view otp_secret;
};

template <class T>
const T* first_with_id(const std::vector<T>& records, std::int64_t id) {
    auto found = std::find_if(records.begin(), records.end(), [id](const T& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

// The result only points into the vault, so the caller copies it before letting the store go.
// Personal accounts are kept outside the contours and are found even for a profile that has none;
// sites and entries need the profile's contour.
std::optional<CachedCredential> find_cached(const VaultData& vault, const CredentialRequest& request) {
    if (request.kind == RecordKind::personal) {
        for (const auto& account : *vault.personal_accounts) {
            // Both ids must agree: an account with the right id under another profile is passed
            // over.
            if (account.id == request.record_id && account.profile_id == request.profile_id) {
                return CachedCredential{account.username, account.password, account.otp_secret};
            }
        }
        return std::nullopt;
    }
    auto contour = vault.contours.find(request.profile_id);
    if (contour == vault.contours.end()) return std::nullopt;
    const Snapshot& snapshot = contour->second->snapshot;
    if (request.kind == RecordKind::site) {
        auto cached = std::find_if(snapshot.sites.begin(), snapshot.sites.end(),
                                   [&](const CachedSite& site) { return site.site.id == request.record_id; });
        if (cached == snapshot.sites.end()) return std::nullopt;
        // The password is kept beside the site record, not inside it. No one-time secret is read
        // for a site, so that view stays empty.
        return CachedCredential{cached->site.username, cached->password, {}};
    }
    const Entry* entry = first_with_id(snapshot.entries, request.record_id);
    if (entry == nullptr) return std::nullopt;
    return CachedCredential{entry->username, entry->password, entry->otp_secret};
}

// An entry of a remote profile whose own cached user is an editor or a viewer: the node keeps its secret.
const Profile* node_keeps_secret(const VaultData& vault, const CredentialRequest& request) {
    if (request.kind != RecordKind::entry) return nullptr;
    auto profile = std::find_if(vault.profiles.begin(), vault.profiles.end(),
                                [&](const Profile& p) { return p.id == request.profile_id; });
    if (profile == vault.profiles.end() || profile->kind != ProfileKind::remote) return nullptr;
    auto contour = vault.contours.find(profile->id);
    if (contour == vault.contours.end()) return nullptr;
    const auto& users = contour->second->snapshot.users;
    auto own = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.username == profile->username; });
    // Null means that the cached values are the answer. That is the case for an admin, and also
    // when the profile's username is not among the cached users.
    if (own == users.end() || own->role == Role::admin) return nullptr;
    return &*profile;
}

}  // namespace

void wipe(CredentialReply& reply) {
    if (reply.otp_code) wipe_text_buffer(*reply.otp_code);
    wipe_text_buffer(reply.username);
    wipe_text_buffer(reply.password);
}

std::string write_credential_reply(const CredentialReply& reply) {
    std::string out;
    json::TextWriter writer(out);
    writer.raw('{');
    // One flag runs through the member names, because the optional code comes before the others:
    // without it, username is the first member.
    bool first = true;
    if (reply.otp_code) {
        writer.plain_member_name("otp_code", first);
        writer.string(*reply.otp_code);
    }
    writer.plain_member_name("username", first);
    writer.string(reply.username);
    writer.plain_member_name("password", first);
    writer.string(reply.password);
    writer.raw('}');
    return out;
}

asio::awaitable<std::expected<CredentialReply, BridgeError>> fetch_bridge_credential(BridgeState state,
                                                                                     CredentialRequest request) {
    CredentialReply reply;
    // What stays in this frame once the reply has moved on (a short text keeps its bytes when moved).
    WipeOnExit wipe_reply(reply);
    std::optional<ApiSession> session;
    {
        // This block bounds the reading. The views in `cached` and the profile pointer end with
        // it, so the reply takes copies and the session is built inside.
        auto guard = read_bridge_store(state);
        if (!guard) co_return std::unexpected(guard.error());
        const VaultData& vault = (**guard).data;
        auto cached = find_cached(vault, request);
        if (!cached) co_return std::unexpected(BridgeError{BridgeError::Kind::NotFound});
        reply.otp_code = totp_now(cached->otp_secret);
        reply.username.assign(cached->username);
        reply.password.assign(cached->password);
        if (const Profile* profile = node_keeps_secret(vault, request)) {
            auto built = profile_session(*profile);
            // A session that cannot be built ends the request; the cached password already in the
            // reply is wiped on exit and not handed out instead.
            if (!built) co_return std::unexpected(BridgeError{BridgeError::Kind::NodeRequired});
            session.emplace(std::move(*built));
        }
    }
    // No session means that the node does not keep this record's secret, and the cached values are
    // complete.
    if (!session) co_return std::move(reply);

    auto secret = co_await api_entry_secret(*session, request.record_id);
    if (!secret) co_return std::unexpected(BridgeError{BridgeError::Kind::NodeRequired});
    // Wiped before it is replaced: an assignment that needs a larger buffer would free the old one
    // with its text still in it. The same holds for the password below. The username stays the
    // cached one.
    if (reply.otp_code) wipe_text_buffer(*reply.otp_code);
    reply.otp_code = totp_now(secret->otp_secret);
    wipe_text_buffer(reply.password);
    reply.password.assign(secret->password);
    json::wipe_texts(*secret);
    co_return std::move(reply);
}

asio::awaitable<HttpAnswer> bridge_credentials_handler(BridgeState state, CredentialRequest request) {
    auto fetching = fetch_bridge_credential(std::move(state), std::move(request));
    auto reply = co_await std::move(fetching);
    if (!reply) co_return bridge_error_response(reply.error());
    HttpAnswer answer = json_answer(200, write_credential_reply(*reply));
    // The body has its own copy of the texts by now, so the record can go; the body itself is
    // wiped after sending, through the flag set next.
    wipe(*reply);
    answer.wipe_after_send = true;
    co_return answer;
}

}  // namespace quorvane
