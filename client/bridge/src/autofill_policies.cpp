/*
 * Reads and replaces the address rules that a node keeps for a cached credential. Both routes
 * first resolve the request, under a read guard, into a session plus the site or resource that
 * owns the rules, then call the node with no guard held. The read route looks at the store again
 * after the call, because the profile or cache may have changed meanwhile. The save route checks
 * the profile the user saw before it sends anything, and afterwards refreshes the cache or,
 * failing that, stores the committed rules itself. Node failures are mapped to the bridge's own
 * errors.
 */
#include "autofill_policies.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "autofill_policy_texts.hpp"
#include "common/error_line.hpp"
#include "store/cached_policies.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using Kind = BridgeError::Kind;

BridgeError of(Kind kind) { return BridgeError{kind}; }

BridgeError node_api_outdated() {
    return BridgeError::bad_request(std::string(autofill_policy_texts::node_api_outdated));
}

// The resource whose rules a credential of `resource_id` follows on this page: its own, or the matched
// resource's when that one takes its authorization from the credential's resource.
std::expected<std::int64_t, BridgeError> rules_resource(const Snapshot& snapshot, std::int64_t resource_id,
                                                        std::optional<std::int64_t> matched) {
    // With a credential on resource 5, no match or a match of 5 gives 5. A match of 8 gives 8 only
    // if some entry has resource_id 8 and auth_source_resource_id 5; otherwise the extension's
    // view of the credential is taken as outdated.
    if (!matched || *matched == resource_id) return resource_id;
    const bool authorised_by_credential = std::ranges::any_of(snapshot.entries, [&](const Entry& entry) {
        return entry.resource_id == *matched && entry.auth_source_resource_id == resource_id;
    });
    if (!authorised_by_credential) return std::unexpected(of(Kind::CredentialChanged));
    return *matched;
}

// The credential's target by its kind, from the cache and the vault's personal accounts.
std::expected<std::pair<PolicyOwner, std::int64_t>, BridgeError> policy_target(const VaultStore& store,
                                                                               const Snapshot& snapshot,
                                                                               const PolicyRequest& request) {
    const CredentialRequest& credential = request.credential;
    std::optional<std::int64_t> resource_id;
    // A site is its own owner and returns at once. The other kinds only look up a resource id,
    // which the code after the switch checks and may exchange for the matched resource.
    switch (credential.kind) {
        case RecordKind::site:
            // A site has no resource behind it, so a request that also names a matched resource
            // contradicts itself and is refused.
            if (request.matched_resource_id) return std::unexpected(of(Kind::CredentialChanged));
            return std::pair{PolicyOwner::site, credential.record_id};
        case RecordKind::entry:
            for (const Entry& entry : snapshot.entries) {
                if (entry.id == credential.record_id) {
                    resource_id = entry.resource_id;
                    break;
                }
            }
            break;
        case RecordKind::personal:
            for (const PersonalAccount& account : *store.data.personal_accounts) {
                // Personal accounts come from the whole vault, not from one contour, so the
                // profile is compared along with the id. The entries above need no such test,
                // since the snapshot is already that of the requested profile.
                if (account.profile_id == credential.profile_id && account.id == credential.record_id) {
                    resource_id = account.resource_id;
                    break;
                }
            }
            break;
    }
    if (!resource_id) return std::unexpected(of(Kind::NotFound));
    auto resource = rules_resource(snapshot, *resource_id, request.matched_resource_id);
    if (!resource) return std::unexpected(resource.error());
    return std::pair{PolicyOwner::resource, *resource};
}

// The reply's member, or null when the reply is no object or lacks it.
json::JsonValue reply_member(const json::JsonValue& reply, std::string_view name) {
    // An absent member and an explicit null look the same to the caller, so each reader has to
    // check the type of what it gets.
    if (!reply.is_object()) return nullptr;
    auto found = reply.find(std::string(name));
    return found == reply.end() ? json::JsonValue(nullptr) : *found;
}

bool reply_flag(const json::JsonValue& reply, std::string_view name) {
    json::JsonValue value = reply_member(reply, name);
    // Only a JSON true counts. A missing member, a 1 or the string "true" all read as false, and
    // the type test comes first because get<bool> throws on a value of another type.
    return value.is_boolean() && value.get<bool>();
}

// What the cache holds of the target: its name (a site's url) and its addresses.
struct CachedOwner {
    std::string name;
    std::vector<std::string> addresses;
};

CachedOwner cached_owner(const Snapshot& snapshot, PolicyOwner owner, std::int64_t record_id) {
    if (owner == PolicyOwner::site) {
        for (const CachedSite& cached : snapshot.sites) {
            if (cached.site.id == record_id) return {cached.site.url, {cached.site.url}};
        }
        // A target that is not in the cache is no error: the read route still answers with the
        // node's rules, with an empty name and no addresses.
        return {};
    }
    for (const Resource& resource : snapshot.resources) {
        if (resource.id != record_id) continue;
        CachedOwner found{resource.name, {}};
        // The resource data is free-form JSON. If it is not an object, or its url is not a string,
        // the name is still returned and the address list stays empty.
        if (resource.data.is_object()) {
            auto url = resource.data.find("url");
            if (url != resource.data.end() && url->is_string())
                found.addresses = address_lines(url->get<std::string>());
        }
        return found;
    }
    return {};
}

// The post-call section of the read route, on the committed version (a read never waits for the writer):
// the profile still the resolved one, and the cache's view of the target. A locked vault fails the
// profile check, as it did under the writer's lock.
std::expected<CachedOwner, BridgeError> owner_after_call(const BridgeState& state, const ResolvedPolicyTarget& target) {
    auto reading = state.store->lock_reading();
    if (!reading) return std::unexpected(of(Kind::StoreBusy));
    const VaultStore& store = **reading;
    // The profile is checked before the contour is looked up, so a profile edited or removed
    // during the node call gives CredentialChanged and not NotFound.
    if (!ensure_profile_unchanged(target.remote.profile, store)) return std::unexpected(of(Kind::CredentialChanged));
    const Contour* contour = find_contour(store, target.remote.profile.id);
    if (contour == nullptr) return std::unexpected(of(Kind::NotFound));
    return cached_owner(contour->snapshot, target.owner, target.record_id);
}

// The request names the profile as resolved and carries everything a replacement needs.
bool names_resolved_profile(const PolicyRequest& request, const Profile& profile) {
    // An empty optional never equals a string, so a missing user name or server address fails here
    // too. The save route dereferences rules and expected_updated_at without further checks,
    // relying on the has_value tests in this condition.
    return request.profile_username == profile.username && request.server_url == profile.server_url &&
           request.rules.has_value() && request.expected_updated_at.has_value();
}

// The committed rules into the cache when no snapshot brought them; a failure is only noted.
void keep_committed_policy(const BridgeState& state, const ResolvedPolicyTarget& target,
                           const json::JsonValue& policy) {
    // By this time the node has committed the rules, so a failure here must not turn the answer
    // into an error, or the user would repeat a save that succeeded.
    auto kept = store_committed_policy(state.store, target.remote.profile, policy);
    if (kept) return;
    report_error_line(kept.error() == CommittedPolicyFault::not_persisted ? autofill_policy_texts::not_persisted_line
                                                                          : autofill_policy_texts::not_applied_line);
}

}  // namespace

std::vector<std::string> address_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        // For "a\r\n\nb" the lines are "a", "" and "b": an empty line in the middle is kept.
        // Without a further line feed, find gives npos, substr takes the whole rest, and a
        // carriage return at its end stays.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<ResolvedPolicyTarget, BridgeError> resolve_policy_target(const BridgeState& state,
                                                                       const PolicyRequest& request) {
    auto guard = read_bridge_store(state);
    if (!guard) return std::unexpected(guard.error());
    const VaultStore& store = **guard;
    const std::string& profile_id = request.credential.profile_id;
    const Contour* contour = find_contour(store, profile_id);
    if (contour == nullptr) return std::unexpected(of(Kind::NotFound));
    // The order of the checks decides the answer: a record unknown to the cache is NotFound even
    // in a local profile, and the remark about needing a remote node is given only for a record
    // that exists.
    auto target = policy_target(store, contour->snapshot, request);
    if (!target) return std::unexpected(target.error());
    const Profile* profile = find_profile(store, profile_id);
    // A missing profile is not answered here; it passes on to open_remote_session, where any
    // failure becomes RulesUnavailable.
    if (profile != nullptr && profile->kind == ProfileKind::local) {
        return std::unexpected(BridgeError::bad_request(std::string(autofill_policy_texts::remote_node_needed)));
    }
    auto remote = open_remote_session(store, profile_id, state.limits.session);
    if (!remote) return std::unexpected(of(Kind::RulesUnavailable));
    return ResolvedPolicyTarget{std::move(*remote), target->first, target->second};
}

BridgeError policy_call_error(const ApiError& error) {
    if (std::holds_alternative<ApiError::InvalidResponse>(error.kind)) return node_api_outdated();
    // A 404 or 405 without JSON is read as a node that does not have this route, hence the advice
    // to update it. A 404 that arrives as an API answer means the record is missing, and the
    // switch below maps it to NotFound.
    if (const auto* not_json = std::get_if<ApiError::NotJson>(&error.kind)) {
        if (not_json->status == 404 || not_json->status == 405) return node_api_outdated();
        return of(Kind::RulesUnavailable);
    }
    switch (error.api_status()) {
        case 400: return BridgeError::bad_request(std::string(autofill_policy_texts::rule_refused));
        case 403: return of(Kind::RulesForbidden);
        case 404: return of(Kind::NotFound);
        case 405: return node_api_outdated();
        case 409: return of(Kind::RulesChanged);
        default: return of(Kind::RulesUnavailable);  // another status, 401 after the sign-in again, the network
    }
}

asio::awaitable<HttpAnswer> bridge_autofill_policy_get(BridgeState state, PolicyRequest request) {
    auto target = resolve_policy_target(state, request);
    if (!target) co_return bridge_error_response(target.error());
    // An asio awaitable starts to run only when awaited, so whatever the call refers to must
    // outlive the co_await. The target and state are held in this coroutine's frame for that
    // reason.
    auto asking = api_autofill_policy(target->remote.session, target->owner, target->record_id, state.limits.call);
    auto reply = co_await std::move(asking);
    if (!reply) co_return bridge_error_response(policy_call_error(reply.error()));

    // No guard is held while the node is working, so the name and addresses are read now, from the
    // current version, and not carried over from the resolving step.
    auto owner = owner_after_call(state, *target);
    if (!owner) co_return bridge_error_response(owner.error());
    // The rules are parsed into the record type and written out again, so a malformed policy ends
    // as NodeRequired. The save route instead passes the node's policy on as raw JSON.
    auto policy = json::read_value<AutofillPolicy>(reply_member(*reply, "policy"));
    if (!policy) co_return bridge_error_response(of(Kind::NodeRequired));

    const Profile& profile = target->remote.profile;
    json::JsonValue answer{{"can_write", reply_flag(*reply, "can_write")},
                           {"fallback_urls", std::move(owner->addresses)},
                           {"ok", true},
                           {"owner_name", std::move(owner->name)},
                           {"policy", json::write_value(*policy)},
                           {"profile_name", profile.name},
                           {"profile_username", profile.username},
                           {"server_url", profile.server_url}};
    co_return json_answer(200, answer.dump());
}

asio::awaitable<HttpAnswer> bridge_autofill_policy_save(BridgeState state, PolicyRequest request) {
    auto target = resolve_policy_target(state, request);
    if (!target) co_return bridge_error_response(target.error());
    // This must come before the optionals are moved from below, and before the node is asked to
    // change anything.
    if (!names_resolved_profile(request, target->remote.profile)) {
        co_return bridge_error_response(of(Kind::CredentialChanged));
    }

    PolicyRulesEdit edit{std::move(*request.expected_updated_at), std::move(*request.rules)};
    auto saving =
        api_save_autofill_policy(target->remote.session, target->owner, target->record_id, edit, state.limits.call);
    auto reply = co_await std::move(saving);
    if (!reply) co_return bridge_error_response(policy_call_error(reply.error()));
    // A successful call is not enough: without an explicit saved flag the reply is not treated as
    // a commit, and the cache is left alone.
    if (!reply_flag(*reply, "saved")) co_return bridge_error_response(of(Kind::NodeRequired));
    json::JsonValue committed = reply_member(*reply, "policy");

    auto refreshing = refresh_contour_for_bridge(target->remote, state.store);
    const bool synced = co_await std::move(refreshing);
    // The policy is written separately only when the refresh did not succeed. It has to happen
    // before the answer is built, since that moves the committed policy away.
    if (!synced) keep_committed_policy(state, *target, committed);
    json::JsonValue answer{{"cache_synced", synced}, {"policy", std::move(committed)}, {"saved", true}};
    co_return json_answer(200, answer.dump());
}

}  // namespace quorvane
