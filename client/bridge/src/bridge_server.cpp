#include "bridge_server.hpp"

#include "bridge_texts.hpp"
#include "common/text_pattern.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "authenticators.hpp"
#include "autofill_policies.hpp"
#include "bridge_token.hpp"
#include "common/error_line.hpp"
#include "common/wipe.hpp"
#include "generated_passwords.hpp"
#include "linked_resources.hpp"
#include "lookup.hpp"
#include "online_entry.hpp"
#include "password_updates/check.hpp"
#include "password_updates/save.hpp"
#include "request_records.hpp"
#include "resources.hpp"
#include "sites.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kib = 1024;
constexpr std::size_t default_body_limit = 2 * kib * kib;

// A route's work once its body is in: the request record read from the body (when it takes one) and the
// handler run on it.
using RouteRun = asio::awaitable<HttpAnswer> (*)(const BridgeState& state, std::string_view body);
// A route's answer on its connection's loop, when it can give one there at once; none leaves the work to
// the route's place.
using LoopAnswer = std::optional<HttpAnswer> (*)(const BridgeState& state, std::string_view body);

struct RouteRow {
    std::string_view method;
    std::string_view path;
    std::size_t body_limit;
    WorkPlace place;
    bool reads_json;
    RouteRun run;
    LoopAnswer on_loop = nullptr;
};

// The request record of a route that reads no body.
struct NoBody {};

// Whether the handler answers at once rather than as a coroutine that may wait for a node.
template <class Request, auto Handler>
constexpr bool answers_at_once =
    std::is_same_v<decltype(Handler(std::declval<const BridgeState&>(), std::declval<Request>())), HttpAnswer>;

// Reads the request record from the body and runs the handler on it; `Secret`, when set, names the text the
// record still holds once moved into the handler (a short text stays in place), wiped once it has answered.
template <class Request, auto Handler, auto Secret>
asio::awaitable<HttpAnswer> run_handler(const BridgeState& state, std::string_view body) {
    if constexpr (std::is_same_v<Request, NoBody>) {
        co_return Handler(state);
    } else {
        auto request = read_request_body<Request>(body);
        if (!request) co_return std::move(request.error());
        if constexpr (answers_at_once<Request, Handler>) {
            co_return Handler(state, *request);
        } else if constexpr (Secret != nullptr) {
            WipeOnExit wipe_secret(Secret(*request));
            // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
            auto answering = Handler(state, std::move(*request));
            co_return co_await std::move(answering);
        } else {
            auto answering = Handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
    }
}

// A row: the handler takes the state alone (Request is NoBody), or the state and the request record read
// from the body as JSON, answering at once or once it has waited; it runs in `place`.
template <class Request, auto Handler, auto Secret = nullptr>
constexpr RouteRow route(std::string_view method, std::string_view path, std::size_t body_limit, WorkPlace place) {
    return {method, path, body_limit, place, !std::is_same_v<Request, NoBody>, &run_handler<Request, Handler, Secret>};
}

// Reads the request record from the body and asks the handler for an answer on the loop.
template <class Request, auto Handler>
std::optional<HttpAnswer> answer_at_once_if(const BridgeState& state, std::string_view body) {
    auto request = read_request_body<Request>(body);
    if (!request) return std::move(request.error());
    return Handler(state, *request);
}

// A row whose route is answered on its connection's loop when `OnLoop` answers (from what it finds ready,
// without the store lock), and otherwise runs `Handler` in `place`.
template <class Request, auto Handler, auto OnLoop>
constexpr RouteRow route_first_on_loop(std::string_view method, std::string_view path, std::size_t body_limit,
                                       WorkPlace place) {
    RouteRow row = route<Request, Handler>(method, path, body_limit, place);
    row.on_loop = &answer_at_once_if<Request, OnLoop>;
    return row;
}

std::string& check_password(CheckRequest& request) { return request.password; }
std::string& update_password(UpdateRequest& request) { return request.check.password; }
std::string& authenticator_secret(authenticators::SaveRequest& request) { return request.authenticator.secret; }
std::string& site_password(sites::SaveRequest& request) { return request.site.password; }
std::string& generated_password(generated_passwords::SaveRequest& request) { return request.password; }

// Where each route's work runs: the status, which answers from a flag, on its connection's loop; routes
// that only read the vault's committed version (a listing may take longer than a millisecond to build) or
// wait for a node on the read pool, which never waits for the store's writer; routes that write the
// vault, and so wait for the writer and its save, on the write pool. The password-update check writes
// too: it refreshes the matched profiles' contours from their nodes before it reads the candidates. A
// lookup whose published view is current needs neither the store lock nor a copy: it is answered on its
// loop, sparing the hop to a worker; only one that must copy the store goes to the read pool.
constexpr WorkPlace on_loop = WorkPlace::connection_loop;
constexpr WorkPlace reads = WorkPlace::read_pool;
constexpr WorkPlace writes = WorkPlace::write_pool;

// The bridge's routes in registration order, each with the limit of its JSON reading and where it runs.
constexpr std::array<RouteRow, 17> route_table = {{
    route<NoBody, &bridge_authenticator_codes_handler>("GET", "/api/v1/authenticators", 16 * kib, reads),
    route<authenticators::SaveRequest, &bridge_authenticator_create, &authenticator_secret>(
        "POST", "/api/v1/authenticators", 16 * kib, writes),
    route<RecordRequest, &bridge_authenticator_code_handler>("POST", "/api/v1/authenticator-code", default_body_limit,
                                                             reads),
    route<RecordRequest, &bridge_authenticator_delete>("POST", "/api/v1/authenticator-delete", default_body_limit,
                                                       writes),
    route<NoBody, &bridge_site_targets_handler>("GET", "/api/v1/site-targets", default_body_limit, reads),
    route<PolicyRequest, &bridge_autofill_policy_get>("POST", "/api/v1/autofill-policy", default_body_limit, reads),
    route<PolicyRequest, &bridge_autofill_policy_save>("POST", "/api/v1/autofill-policy-save", 128 * kib, writes),
    route<sites::SaveRequest, &bridge_sites_handler, &site_password>("POST", "/api/v1/sites", 128 * kib, writes),
    route<AddUrlRequest, &bridge_resources_handler>("POST", "/api/v1/resource-url", default_body_limit, writes),
    route<linked_resources::Request, &bridge_linked_resource_handler>("POST", "/api/v1/linked-resource",
                                                                      default_body_limit, writes),
    route<NoBody, &bridge_status_handler>("GET", "/api/v1/status", default_body_limit, on_loop),
    route<CheckRequest, &bridge_password_update_check_handler, &check_password>("POST", "/api/v1/password-update-check",
                                                                                128 * kib, writes),
    route<UpdateRequest, &bridge_password_update_handler, &update_password>("POST", "/api/v1/password-update",
                                                                            128 * kib, writes),
    route<generated_passwords::SaveRequest, &bridge_generated_password_handler, &generated_password>(
        "POST", "/api/v1/generated-password", 16 * kib, writes),
    route_first_on_loop<LookupRequest, &bridge_lookup_handler, &bridge_lookup_from_current_view>(
        "POST", "/api/v1/lookup", default_body_limit, reads),
    route<NoBody, &bridge_records_handler>("GET", "/api/v1/records", default_body_limit, reads),
    route<CredentialRequest, &bridge_credentials_handler>("POST", "/api/v1/credentials", default_body_limit, reads),
}};

// application/json, or an application type with the suffix +json; parameters after ";" are allowed.
bool is_json_content_type(std::optional<std::string_view> value) {
    if (!value) return false;
    std::string_view essence = value->substr(0, value->find(';'));
    while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
    while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
    std::string type;
    for (char c : essence) type += lower_ascii(c);
    constexpr std::string_view application = "application/";
    if (!type.starts_with(application)) return false;
    std::string_view subtype = std::string_view(type).substr(application.size());
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

HttpAnswer accepted(HttpAnswer answer) {
    add_bridge_cors_headers(answer);
    return answer;
}

HttpAnswer body_fault_answer(const BodyFault& fault) {
    return text_answer(fault.too_large ? 413 : 400, fill_text(bridge_texts::body_not_buffered, {fault.reason}));
}

// Runs the route; a fault inside (the store lock is then broken) answers 500 rather than ending the
// connection's task. `state` is held until the answer is in; the routes that wait for a node take a copy.
asio::awaitable<HttpAnswer> run_route(std::shared_ptr<const BridgeState> state, const RouteRow& row, BodyRead body) {
    if (!body) co_return accepted(body_fault_answer(body.error()));
    WipeOnExit wipe_body(*body);  // the request's JSON text may hold a secret; the record has its own copy
    HttpAnswer answer{500, {}, {}};
    try {
        auto answering = row.run(*state, *body);
        answer = co_await std::move(answering);
    } catch (const std::exception&) {
        answer = HttpAnswer{500, {}, {}};
    }
    co_return accepted(std::move(answer));
}

// The route's answer on the loop when it gives one, with the CORS headers as every answer; a fault inside
// answers 500 as run_route does. A body that could not be read is left to run_route.
std::optional<HttpAnswer> answer_on_loop(const BridgeState& state, const RouteRow& row, BodyRead& body) {
    if (!body) return std::nullopt;
    std::optional<HttpAnswer> answer;
    try {
        answer = row.on_loop(state, *body);
    } catch (const std::exception&) {
        answer = HttpAnswer{500, {}, {}};
    }
    if (!answer) return std::nullopt;
    wipe(*body);
    return accepted(std::move(*answer));
}

}  // namespace

std::size_t bridge_body_limit(std::string_view path) {
    for (const auto& row : route_table) {
        if (row.path == path) return row.body_limit;
    }
    return default_body_limit;
}

std::vector<std::string> bridge_routes_in(WorkPlace place) {
    std::vector<std::string> named;
    for (const auto& row : route_table) {
        if (row.place == place) named.push_back(std::string(row.method) + " " + std::string(row.path));
    }
    return named;
}

RequestPlan plan_bridge_request(const std::shared_ptr<const BridgeState>& state, const HttpHead& head) {
    if (head.method == "OPTIONS") return {cors_preflight_response(), 0, {}};
    if (!bridge_token_accepted(head.authorization, *state->token)) {
        return {json_answer(401, write_error_body(bridge_texts::unauthorized)), 0, {}};
    }
    std::string_view path = head.path();
    const RouteRow* found = nullptr;
    std::string allowed;
    for (const auto& row : route_table) {
        if (row.path != path) continue;
        if (!allowed.empty()) allowed += ',';
        allowed += row.method;
        if (row.method == head.method) found = &row;
    }
    if (found == nullptr) {
        if (allowed.empty()) return {accepted(HttpAnswer{404, {}, {}}), 0, {}};
        return {accepted(HttpAnswer{405, {{"allow", allowed}}, {}}), 0, {}};
    }
    if (found->reads_json && !is_json_content_type(head.field("content-type"))) {
        return {accepted(text_answer(415, std::string(bridge_texts::unsupported_media))), 0, {}};
    }
    RequestPlan plan{
        std::nullopt, found->body_limit,
        [state, found](BodyRead body) mutable { return run_route(std::move(state), *found, std::move(body)); },
        found->place};
    if (found->on_loop != nullptr) {
        plan.answer_on_loop = [state, found](BodyRead& body) { return answer_on_loop(*state, *found, body); };
    }
    return plan;
}

namespace {

std::string status_body(bool locked) {
    static const std::string locked_body = "{\"locked\":true,\"version\":\"" + std::string(bridge_version) + "\"}";
    static const std::string unlocked_body = "{\"locked\":false,\"version\":\"" + std::string(bridge_version) + "\"}";
    return locked ? locked_body : unlocked_body;
}

}  // namespace

HttpAnswer bridge_status_handler(const BridgeState& state) {
    // A broken lock answers busy here as on every route; the flag spares the lock on every poll.
    if (state.store->is_poisoned()) return bridge_error_response({BridgeError::Kind::StoreBusy});
    if (state.vault_unlocked)
        return json_answer(200, status_body(!state.vault_unlocked->load(std::memory_order_acquire)));
    // Reading only: a status poll leaves what the lookup derived from the store standing.
    auto reading = state.store->lock_reading();
    if (!reading) return bridge_error_response({BridgeError::Kind::StoreBusy});
    return json_answer(200, status_body(is_vault_locked(**reading)));
}

asio::awaitable<std::string> serve_bridge(std::filesystem::path data_dir, SharedVaultStore store,
                                          BridgeEndpoint endpoint) {
    auto token = load_or_create_bridge_token(data_dir / bridge_token_file);
    if (!token) co_return token.error().text();
    BridgeState state{std::move(store), std::make_shared<const std::string>(std::move(*token))};
    state.clock = endpoint.clock;
    state.limits = endpoint.route_limits;
    state.vault_unlocked = state.store->unlocked_flag();

    auto executor = co_await asio::this_coro::executor;
    auto listener = HttpListener::bind_loopback(executor, endpoint.port);
    if (!listener) co_return listener.error();
    if (endpoint.served) endpoint.served->serving(*state.token);
    if (endpoint.on_listening) endpoint.on_listening(listener->port());
    RequestPlanner planner = [shared = std::make_shared<const BridgeState>(std::move(state))](const HttpHead& head) {
        return plan_bridge_request(shared, head);
    };
    auto serving = listener->serve(std::move(planner), endpoint.limits, endpoint.threads, endpoint.workers);
    co_return co_await std::move(serving);
}

void run_bridge_task(asio::io_context& io, std::filesystem::path data_dir, SharedVaultStore store,
                     BridgeEndpoint endpoint) {
    auto served = endpoint.served;
    asio::co_spawn(io, serve_bridge(std::move(data_dir), std::move(store), std::move(endpoint)),
                   [served](std::exception_ptr fault, std::string stopped) {
                       if (served) served->stopped();
                       if (fault) {
                           try {
                               std::rethrow_exception(fault);
                           } catch (const std::exception& e) {
                               stopped = e.what();
                           } catch (...) {
                               stopped = "unknown failure";
                           }
                       }
                       report_error_line("quorvane bridge stopped: " + stopped);
                   });
}

}  // namespace quorvane
