#pragma once
// The browser bridge's server: the listener on 127.0.0.1, the route table with each route's body limit
// and the place its work runs (its connection's loop, the read pool or the write pool), the authentication
// layer with its CORS answers in front of every route, and the status route. The shell starts it once
// with `run_bridge_task`.
//
//   run_bridge_task(runtime.io_context(), data_dir, store);             // 127.0.0.1:39627, detached
//   run_bridge_task(io, dir, store, {.port = 0, .on_listening = ...});  // tests: any free port

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_answers.hpp"
#include "bridge_token.hpp"
#include "http_server.hpp"
#include "vault/vault_store.hpp"

namespace boost::asio {
class io_context;
}

namespace quorvane {

inline constexpr std::uint16_t bridge_port = 39627;
inline constexpr std::string_view bridge_version = "0.6";

struct BridgeEndpoint {
    std::uint16_t port = bridge_port;                      // the address is always 127.0.0.1
    std::function<void(std::uint16_t port)> on_listening;  // told the bound port once the listener is up
    ConnectionLimits limits;                               // what the connections may hold of the bridge
    std::shared_ptr<ServedBridgeToken> served;             // when set: the token while the listener is up, none after
    Clock clock = system_now;                              // the routes' time (one-time codes, expiry)
    BridgeLimits route_limits;                             // what the routes that reach a node may wait
    // The event loops the connections are spread over, each on a thread of its own, doing their I/O.
    unsigned threads = 4;
    // The workers the routes' work runs on, reads and writes apart; a pool of none leaves its routes on
    // their connection's loop, where a long one delays every connection of that loop (a benchmark's
    // before-figure).
    WorkerPools workers;
};

// The largest body a path's JSON reading accepts, from its row of the route table: 16 KiB, 128 KiB, or the
// default of 2 MiB.
std::size_t bridge_body_limit(std::string_view path);

// "METHOD /path" of every route whose work runs in `place`, in registration order.
std::vector<std::string> bridge_routes_in(WorkPlace place);

// The server's first step for every request: a preflight or a refusal answered at once, a route that is
// unknown, has no such method or wants JSON of another content type answered with the CORS headers, or
// the plan of reading the body with the path's limit and running the route.
// The plan shares `state` for as long as its route runs.
RequestPlan plan_bridge_request(const std::shared_ptr<const BridgeState>& state, const HttpHead& head);

// GET /api/v1/status: {"locked":…,"version":"0.6"}; the vault may be locked.
HttpAnswer bridge_status_handler(const BridgeState& state);

// Token, listener, routes; serves until accepting fails for good and gives that failure's text (or the
// bind failure's, or the random generator's).
boost::asio::awaitable<std::string> serve_bridge(std::filesystem::path data_dir, SharedVaultStore store,
                                                 BridgeEndpoint endpoint = {});

// Starts serve_bridge on `io`, detached; when it ends, "quorvane bridge stopped: " and its text go to
// standard error. Returns at once.
void run_bridge_task(boost::asio::io_context& io, std::filesystem::path data_dir, SharedVaultStore store,
                     BridgeEndpoint endpoint = {});

}  // namespace quorvane
