#include "bridge_server.hpp"

#include "bridge_texts.hpp"
#include "common/text_pattern.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <exception>
#include <optional>

#include "bridge_token.hpp"
#include "common/error_line.hpp"
#include "common/wipe.hpp"
#include "authenticators.hpp"
#include "autofill_policies.hpp"
#include "generated_passwords.hpp"
#include "linked_resources.hpp"
#include "resources.hpp"
#include "sites.hpp"
#include "lookup.hpp"
#include "online_entry.hpp"
#include "password_updates/check.hpp"
#include "password_updates/save.hpp"
#include "request_records.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kib = 1024;
constexpr std::size_t default_body_limit = 2 * kib * kib;

// What answers a row of the route table.
enum class Route { status, lookup, records, credentials, generated_password, site_targets, sites,
                   authenticator_codes, authenticator_code, authenticator_create, authenticator_delete,
                   resource_url, linked_resource,
                   password_update_check, password_update,
                   autofill_policy, autofill_policy_save };

struct RouteRow {
    std::string_view method;
    std::string_view path;
    std::size_t body_limit;
    Route route;
    bool reads_json;
};

// The bridge's routes in registration order, each with the limit of its JSON reading.
constexpr std::array<RouteRow, 17> route_table = {{
    {"GET", "/api/v1/authenticators", 16 * kib, Route::authenticator_codes, false},
    {"POST", "/api/v1/authenticators", 16 * kib, Route::authenticator_create, true},
    {"POST", "/api/v1/authenticator-code", default_body_limit, Route::authenticator_code, true},
    {"POST", "/api/v1/authenticator-delete", default_body_limit, Route::authenticator_delete, true},
    {"GET", "/api/v1/site-targets", default_body_limit, Route::site_targets, false},
    {"POST", "/api/v1/autofill-policy", default_body_limit, Route::autofill_policy, true},
    {"POST", "/api/v1/autofill-policy-save", 128 * kib, Route::autofill_policy_save, true},
    {"POST", "/api/v1/sites", 128 * kib, Route::sites, true},
    {"POST", "/api/v1/resource-url", default_body_limit, Route::resource_url, true},
    {"POST", "/api/v1/linked-resource", default_body_limit, Route::linked_resource, true},
    {"GET", "/api/v1/status", default_body_limit, Route::status, false},
    {"POST", "/api/v1/password-update-check", 128 * kib, Route::password_update_check, true},
    {"POST", "/api/v1/password-update", 128 * kib, Route::password_update, true},
    {"POST", "/api/v1/generated-password", 16 * kib, Route::generated_password, true},
    {"POST", "/api/v1/lookup", default_body_limit, Route::lookup, true},
    {"GET", "/api/v1/records", default_body_limit, Route::records, false},
    {"POST", "/api/v1/credentials", default_body_limit, Route::credentials, true},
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

// `state` is held by the caller until the answer is in; the routes that wait for a node take a copy.
asio::awaitable<HttpAnswer> dispatch(const BridgeState& state, Route route, std::string body) {
    WipeOnExit wipe_body(body);  // the request's JSON text may hold a secret; the record has its own copy
    switch (route) {
        case Route::status: co_return bridge_status_handler(state);
        case Route::records: co_return bridge_records_handler(state);
        case Route::lookup: {
            auto request = read_request_body<LookupRequest>(body);
            if (!request) co_return std::move(request.error());
            co_return bridge_lookup_handler(state, *request);
        }
        case Route::credentials: {
            auto request = read_request_body<CredentialRequest>(body);
            if (!request) co_return std::move(request.error());
            // Named rather than temporary: g++ 12 may destroy a co_await's temporaries twice.
            auto answering = bridge_credentials_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::authenticator_codes: co_return bridge_authenticator_codes_handler(state);
        case Route::authenticator_code: {
            auto request = read_request_body<RecordRequest>(body);
            if (!request) co_return std::move(request.error());
            co_return bridge_authenticator_code_handler(state, *request);
        }
        case Route::authenticator_create: {
            auto request = read_request_body<authenticators::SaveRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_authenticator_create(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::authenticator_delete: {
            auto request = read_request_body<RecordRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_authenticator_delete(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::autofill_policy: {
            auto request = read_request_body<PolicyRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_autofill_policy_get(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::autofill_policy_save: {
            auto request = read_request_body<PolicyRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_autofill_policy_save(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::site_targets: co_return bridge_site_targets_handler(state);
        case Route::sites: {
            auto request = read_request_body<sites::SaveRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_sites_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::generated_password: {
            auto request = read_request_body<generated_passwords::SaveRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_generated_password_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::resource_url: {
            auto request = read_request_body<AddUrlRequest>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_resources_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::linked_resource: {
            auto request = read_request_body<linked_resources::Request>(body);
            if (!request) co_return std::move(request.error());
            auto answering = bridge_linked_resource_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::password_update_check: {
            auto request = read_request_body<CheckRequest>(body);
            if (!request) co_return std::move(request.error());
            WipeOnExit wipe_password(request->password);  // what a short text keeps once moved
            auto answering = bridge_password_update_check_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
        case Route::password_update: {
            auto request = read_request_body<UpdateRequest>(body);
            if (!request) co_return std::move(request.error());
            WipeOnExit wipe_password(request->check.password);
            auto answering = bridge_password_update_handler(state, std::move(*request));
            co_return co_await std::move(answering);
        }
    }
    co_return HttpAnswer{404, {}, {}};
}

// Runs the route; a fault inside (the store lock is then broken) answers 500 rather than ending the
// connection's task.
asio::awaitable<HttpAnswer> run_route(std::shared_ptr<const BridgeState> state, Route route, BodyRead body) {
    if (!body) co_return accepted(body_fault_answer(body.error()));
    HttpAnswer answer{500, {}, {}};
    try {
        auto answering = dispatch(*state, route, std::move(*body));
        answer = co_await std::move(answering);
    } catch (const std::exception&) {
        answer = HttpAnswer{500, {}, {}};
    }
    co_return accepted(std::move(answer));
}

}  // namespace

std::size_t bridge_body_limit(std::string_view path) {
    for (const auto& row : route_table) {
        if (row.path == path) return row.body_limit;
    }
    return default_body_limit;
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
    Route route = found->route;
    return {std::nullopt, found->body_limit,
            [state, route](BodyRead body) mutable { return run_route(std::move(state), route, std::move(body)); }};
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
    if (state.vault_unlocked) return json_answer(200, status_body(!state.vault_unlocked->load(std::memory_order_acquire)));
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
    if (auto reading = state.store->lock_reading()) state.vault_unlocked = vault_unlocked_flag(**reading);

    auto executor = co_await asio::this_coro::executor;
    auto listener = HttpListener::bind_loopback(executor, endpoint.port);
    if (!listener) co_return listener.error();
    if (endpoint.served) endpoint.served->serving(*state.token);
    if (endpoint.on_listening) endpoint.on_listening(listener->port());
    RequestPlanner planner = [shared = std::make_shared<const BridgeState>(std::move(state))](const HttpHead& head) {
        return plan_bridge_request(shared, head);
    };
    auto serving = listener->serve(std::move(planner), endpoint.limits, endpoint.threads);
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
