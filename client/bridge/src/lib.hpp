#pragma once
// The browser bridge's server: the token file, the listener on 127.0.0.1, the route table with its body
// limits, the authentication layer with its CORS answers, the error type of every route, and the status
// route. The shell starts it once with `run_bridge_task`.
//
//   run_bridge_task(runtime.io_context(), data_dir, store);             // 127.0.0.1:39627, detached
//   run_bridge_task(io, dir, store, {.port = 0, .on_listening = ...});  // tests: any free port

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/random.hpp"
#include "http_server.hpp"
#include "vault/vault_store.hpp"

namespace boost::asio {
class io_context;
}

namespace quorvane {

inline constexpr std::uint16_t bridge_port = 39627;
inline constexpr std::string_view bridge_token_file = "bridge_token";
inline constexpr std::string_view bridge_version = "0.6";

struct BridgeEndpoint {
    std::uint16_t port = bridge_port;  // the address is always 127.0.0.1
    std::function<void(std::uint16_t port)> on_listening;  // told the bound port once the listener is up
};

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

// The request context of every handler: copied per request, sharing the store and the fixed token.
struct BridgeState {
    SharedVaultStore store;
    std::shared_ptr<const std::string> token;
};

using StoreGuard = PoisonableMutex<VaultStore>::Guard;

// The store lock for a route that reads the vault: StoreBusy when the lock is broken, VaultLocked while
// the vault is locked.
std::expected<StoreGuard, BridgeError> lock_unlocked_store(const BridgeState& state);

// --- answers

HttpAnswer json_answer(unsigned status, std::string json_text);
HttpAnswer text_answer(unsigned status, std::string text);
// The error's status and {"error": text}.
HttpAnswer bridge_error_response(const BridgeError& error);
// 204, empty, with the four CORS headers of a preflight.
HttpAnswer cors_preflight_response();
// access-control-allow-origin "*" and cache-control "no-store", replacing fields of those names.
void add_bridge_cors_headers(HttpAnswer& answer);

// --- the token

// The trimmed text of the token file when it holds any; else 32 fresh random bytes as URL-safe base64,
// written to the file (created 0600). A failed write goes to standard error as "cannot persist bridge
// token: …" and the new token is used all the same. Only a broken random generator fails.
std::expected<std::string, RandomError> load_or_create_bridge_token(const std::filesystem::path& path);

// --- authentication

// Whether an Authorization value is exactly "Bearer " and the token: visible ASCII and tabs only, the right
// length, then every byte compared without stopping early.
bool bridge_token_accepted(const std::optional<std::string>& authorization, std::string_view token);

// --- routes

// The largest body a path's JSON reading accepts: 16 KiB, 128 KiB, or the default of 2 MiB.
std::size_t bridge_body_limit(std::string_view path);

// The server's first step for every request: a preflight or a refusal answered at once, a route that is
// unknown, has no such method or wants JSON of another content type answered with the CORS headers, or
// the plan of reading the body with the path's limit and running the route.
RequestPlan plan_bridge_request(const BridgeState& state, const HttpHead& head);

// GET /api/v1/status: {"locked":…,"version":"0.6"}; the vault may be locked.
HttpAnswer bridge_status_handler(const BridgeState& state);

// --- the server

// Token, listener, routes; serves until accepting fails for good and gives that failure's text (or the
// bind failure's, or the random generator's).
boost::asio::awaitable<std::string> serve_bridge(std::filesystem::path data_dir, SharedVaultStore store,
                                                 BridgeEndpoint endpoint = {});

// Starts serve_bridge on `io`, detached; when it ends, "quorvane bridge stopped: " and its text go to
// standard error. Returns at once.
void run_bridge_task(boost::asio::io_context& io, std::filesystem::path data_dir, SharedVaultStore store,
                     BridgeEndpoint endpoint = {});

}  // namespace quorvane
