#pragma once
// The bridge's error type with the status and text of each kind, its request context, and the answers
// every route builds: JSON, plain text, errors, and the CORS headers of the extension's requests.

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "api/timed_call.hpp"
#include "common/clock.hpp"
#include "http_server.hpp"
#include "store/command_frame.hpp"
#include "sync/session.hpp"
#include "sync/site_session.hpp"
#include "vault/vault_store.hpp"

namespace quorvane {

// The error of every bridge handler, each kind with its status and text.
struct BridgeError {
    enum class Kind {
        VaultLocked,
        NotFound,
        BadRequest,
        StoreBusy,
        NodeRequired,
        CredentialChanged,
        UpdateForbidden,
        RulesChanged,
        RulesForbidden,
        RulesUnavailable,
    };
    Kind kind = Kind::NotFound;
    std::string detail;  // the text of BadRequest

    static BridgeError bad_request(std::string text) { return {Kind::BadRequest, std::move(text)}; }
    unsigned status() const;
    std::string text() const;
    bool operator==(const BridgeError&) const = default;
};

// What the page lookup and the record listing derived from the store when it last changed (lookup_views.hpp).
struct LookupViews;
std::shared_ptr<LookupViews> new_lookup_views();

// The time limits of the routes that reach a node: opening a session and each node call. Tests shorten
// them; the texts stay as they are.
struct BridgeLimits {
    SessionLimits session;
    CallLimits call;
};

// The request context of every handler: copied per request, sharing the store, the fixed token and the
// derived lookup views; the clock and the limits are injectable for tests.
struct BridgeState {
    SharedVaultStore store;
    std::shared_ptr<const std::string> token;
    std::shared_ptr<LookupViews> lookup_views = new_lookup_views();
    Clock clock = system_now;
    BridgeLimits limits;
    // Whether the committed version is unlocked, read by the status route without reading the store (which
    // it reads when the flag is absent).
    std::shared_ptr<const std::atomic<bool>> vault_unlocked;
};

// The bridge's name for a store it cannot use: StoreBusy when the lock is broken, VaultLocked while the
// vault is locked (the page's commands answer the store's own texts instead).
BridgeError bridge_store_refusal(const StoreAccessError& error);

// The shared store's lock for a route that reads the vault, refused as bridge_store_refusal names it.
std::expected<StoreGuard, BridgeError> lock_bridge_store(const BridgeState& state);
// The same for a route that only reads: the committed version, at once.
using StoreReadGuard = SharedStore::Reading;
std::expected<StoreReadGuard, BridgeError> read_bridge_store(const BridgeState& state);

// The short section before a write is sent to the node: StoreBusy when the lock is broken, else the text of
// ensure_profile_unchanged as a BadRequest when the profile was removed or changed since the session.
std::expected<void, BridgeError> ensure_bridge_profile_unchanged(const BridgeState& state, const RemoteSession& remote);

HttpAnswer json_answer(unsigned status, std::string json_text);
HttpAnswer text_answer(unsigned status, std::string text);
// {"error": text}
std::string write_error_body(std::string_view text);
// The error's status and {"error": text}.
HttpAnswer bridge_error_response(const BridgeError& error);
// 204, empty, with the four CORS headers of a preflight.
HttpAnswer cors_preflight_response();
// access-control-allow-origin "*" and cache-control "no-store", replacing fields of those names.
void add_bridge_cors_headers(HttpAnswer& answer);

}  // namespace quorvane
