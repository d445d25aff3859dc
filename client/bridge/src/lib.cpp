/*
 * Serves a small JSON API on the loopback listener to callers that present a token kept in the
 * data directory. run_bridge_task spawns serve_bridge, which obtains the token, binds the port and
 * hands the listener a planner. plan_bridge_request answers from the head alone where it can
 * (preflight, 401, 404, 405, 415); otherwise its plan leads, once the body is in, through
 * run_route and dispatch to a handler. The token must exist before serving starts, since the
 * planner checks requests against it, and the requests share one store, which is locked before its
 * state is read.
 */
#include "lib.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/base64.hpp"
#include "common/unicode_trim.hpp"
#include "common/utf8.hpp"
#include "common/wipe.hpp"
#include "json/text_writer.hpp"
#include "lookup.hpp"
#include "online_entry.hpp"
#include "request_records.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kib = 1024;
// 2 * 1024 * 1024 = 2097152 bytes, for a path without a row in path_limits.
constexpr std::size_t default_body_limit = 2 * kib * kib;

struct PathLimit {
    std::string_view path;
    std::size_t limit;
};

// Every path of the bridge with the limit of its JSON reading; paths not listed take the default.
constexpr std::array<PathLimit, 6> path_limits = {{
    {"/api/v1/authenticators", 16 * kib},
    {"/api/v1/autofill-policy-save", 128 * kib},
    {"/api/v1/sites", 128 * kib},
    {"/api/v1/password-update-check", 128 * kib},
    {"/api/v1/password-update", 128 * kib},
    {"/api/v1/generated-password", 16 * kib},
}};

// A new route needs an enumerator here, a row in route_table and a case in dispatch; without the
// case its requests end in dispatch's closing 404.
enum class Route { status, lookup, records, credentials };

// reads_json makes the planner demand a JSON content type before the body is read. Rows may share
// a path under different methods, which a 405 then lists together.
struct RouteRow {
    std::string_view method;
    std::string_view path;
    Route route;
    bool reads_json;
};

// The routes served, in registration order; other paths answer 404.
constexpr std::array<RouteRow, 4> route_table = {{
    {"GET", "/api/v1/status", Route::status, false},
    {"POST", "/api/v1/lookup", Route::lookup, true},
    {"GET", "/api/v1/records", Route::records, false},
    {"POST", "/api/v1/credentials", Route::credentials, true},
}};

constexpr std::string_view unsupported_media_text = "Expected request with `Content-Type: application/json`";

// The newline is joined on first so that the line leaves in a single fwrite and lines from several
// threads do not mix.
void report_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The file's bytes, or none when it cannot be read to its end.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    std::array<char, 4096> chunk;
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A read interrupted by a signal is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            // Zero marks the end, so an empty file gives an empty string; a failed read drops what
            // was gathered, so that half a file is not taken for the whole.
            if (n < 0) return std::nullopt;
            return text;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

// application/json, or an application type with the suffix +json; parameters after ";" are allowed.
bool is_json_content_type(std::optional<std::string_view> value) {
    if (!value) return false;
    std::string_view essence = value->substr(0, value->find(';'));
    while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.remove_prefix(1);
    while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.remove_suffix(1);
    // For example "Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed, and lowered
    // here to "application/json".
    std::string type;
    for (char c : essence) type += lower_ascii(c);
    constexpr std::string_view application = "application/";
    if (!type.starts_with(application)) return false;
    std::string_view subtype = std::string_view(type).substr(application.size());
    // The size test refuses a suffix with nothing before it: "problem+json" has 12 characters and
    // passes, "+json" has 5 and fails.
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

// Wraps the answers given after the token was accepted, errors included, so that handlers need not
// set these headers themselves.
HttpAnswer accepted(HttpAnswer answer) {
    add_bridge_cors_headers(answer);
    return answer;
}

HttpAnswer body_fault_answer(const BodyFault& fault) {
    return text_answer(fault.too_large ? 413 : 400, "Failed to buffer the request body: " + fault.reason);
}

// State and body are taken by value because the coroutine's frame must own them across a
// suspension, when the caller's objects may be gone. A body that read_request_body refuses comes
// back as a finished answer in its error and is sent as it is.
asio::awaitable<HttpAnswer> dispatch(BridgeState state, Route route, std::string body) {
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
    }
    // Reached only by a value for which the switch has no case.
    co_return HttpAnswer{404, {}, {}};
}

// Runs the route; a fault inside (the store lock is then broken) answers 500 rather than ending the
// connection's task.
asio::awaitable<HttpAnswer> run_route(BridgeState state, Route route, BodyRead body) {
    // Checked before dispatch for every route, since the body holds no text to move out after a
    // fault.
    if (!body) co_return accepted(body_fault_answer(body.error()));
    HttpAnswer answer{500, {}, {}};
    try {
        auto answering = dispatch(std::move(state), route, std::move(*body));
        // An awaitable starts running when it is awaited, so a handler's exception surfaces at
        // this line, which must stay inside the try.
        answer = co_await std::move(answering);
    } catch (const std::exception&) {
        answer = HttpAnswer{500, {}, {}};
    }
    co_return accepted(std::move(answer));
}

// TextWriter supplies the quotes around the text, so "unauthorized" becomes
// {"error":"unauthorized"}.
std::string write_error_body(std::string_view text) {
    std::string out = "{\"error\":";
    json::TextWriter(out).string(text);
    out += '}';
    return out;
}

}  // namespace

// There is no default label, so a compiler can warn about a Kind without a case. Different kinds
// may share a status: CredentialChanged and RulesChanged both give 409, and only the text tells
// them apart.
unsigned BridgeError::status() const {
    switch (kind) {
        case Kind::VaultLocked: return 423;
        case Kind::NotFound: return 404;
        case Kind::BadRequest: return 400;
        case Kind::StoreBusy: return 500;
        case Kind::NodeRequired: return 502;
        case Kind::CredentialChanged: return 409;
        case Kind::UpdateForbidden: return 403;
        case Kind::RulesChanged: return 409;
        case Kind::RulesForbidden: return 403;
        case Kind::RulesUnavailable: return 502;
    }
    return 500;
}

// The client reads this text in the error body. BadRequest passes on its detail unchanged, so
// whoever fills detail decides what is shown.
std::string BridgeError::text() const {
    switch (kind) {
        case Kind::VaultLocked: return "vault is locked";
        case Kind::NotFound: return "запись не найдена";
        case Kind::BadRequest: return detail;
        case Kind::StoreBusy: return "vault is busy";
        case Kind::NodeRequired: return "секрет доступен только при подключении к узлу";
        case Kind::CredentialChanged: return "Учётка изменилась. Проверьте её снова перед обновлением.";
        case Kind::UpdateForbidden: return "Нет прав на обновление этой учётки.";
        case Kind::RulesChanged: return "Правила изменились. Проверьте их снова перед сохранением.";
        case Kind::RulesForbidden: return "Нет прав на изменение правил адресов.";
        case Kind::RulesUnavailable: return "Не удалось загрузить правила. Проверьте подключение к узлу.";
    }
    return {};
}

// The vault's state is tested under the guard and that same guard is handed out, so the caller
// works on the store under the very lock it was tested with.
std::expected<StoreGuard, BridgeError> lock_unlocked_store(const BridgeState& state) {
    auto guard = state.store->lock();
    if (!guard) return std::unexpected(BridgeError{BridgeError::Kind::StoreBusy});
    if (is_vault_locked(**guard)) return std::unexpected(BridgeError{BridgeError::Kind::VaultLocked});
    return std::move(*guard);
}

HttpAnswer json_answer(unsigned status, std::string json_text) {
    return HttpAnswer{status, {{"content-type", "application/json"}}, std::move(json_text)};
}

HttpAnswer text_answer(unsigned status, std::string text) {
    return HttpAnswer{status, {{"content-type", "text/plain; charset=utf-8"}}, std::move(text)};
}

HttpAnswer bridge_error_response(const BridgeError& error) {
    return json_answer(error.status(), write_error_body(error.text()));
}

// Carries its full set of fields itself, because the planner returns it without passing it through
// accepted.
HttpAnswer cors_preflight_response() {
    return HttpAnswer{204,
                      {{"access-control-allow-origin", "*"},
                       {"cache-control", "no-store"},
                       {"access-control-allow-methods", "GET, POST, OPTIONS"},
                       {"access-control-allow-headers", "Authorization, Content-Type"}},
                      {}};
}

void add_bridge_cors_headers(HttpAnswer& answer) {
    // Fields already set under these names, in whatever case, go first, so the answer ends up with
    // one of each and a second call changes nothing.
    std::erase_if(answer.fields, [](const auto& field) {
        return equals_ignoring_case(field.first, "access-control-allow-origin") ||
               equals_ignoring_case(field.first, "cache-control");
    });
    answer.fields.emplace_back("access-control-allow-origin", "*");
    answer.fields.emplace_back("cache-control", "no-store");
}

// An error is returned only when random bytes cannot be had; trouble with the file leads to a new
// token or a reported line instead.
std::expected<std::string, RandomError> load_or_create_bridge_token(const std::filesystem::path& path) {
    if (auto text = read_whole_file(path)) {
        std::string_view trimmed = trim_unicode_whitespace(*text);
        // A file holding "abc" and a newline gives the token "abc". An empty, blank or non-UTF-8
        // file counts as having no token and is overwritten below.
        if (!trimmed.empty() && !find_invalid_utf8(*text)) return std::string(trimmed);
    }
    std::array<std::uint8_t, 32> bytes{};
    if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
    std::string token = encode_base64url(bytes);
    // The raw bytes are the token in another form, so they are cleared once it is encoded.
    wipe(bytes);

    // Owner-only from the first byte; an existing file loses wider rights too.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        if (::fchmod(fd, 0600) != 0) error = errno;
        std::size_t written = 0;
        // A failed fchmod skips this loop, so the token is not written to a file whose rights
        // could not be narrowed. A write may take only part: after 10 of 43 bytes the next one
        // starts at offset 10 with 33 left.
        while (error == 0 && written < token.size()) {
            ssize_t n = ::write(fd, token.data() + written, token.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            else written += static_cast<std::size_t>(n);
        }
        // Closing can report a write failure that came late; an earlier error is kept, as it is
        // the cause.
        if (::close(fd) != 0 && error == 0) error = errno;
    }
    if (error != 0) {
        // Failing to save does not stop the bridge: this run uses the token, but a later start may
        // get a different one.
        report_line("cannot persist bridge token: " + std::generic_category().message(error));
    }
    return token;
}

// The value must be the scheme and the token with nothing more: for a token of 43 characters, 7 +
// 43 = 50. The scheme's case counts, and a trailing blank makes the length wrong.
bool bridge_token_accepted(const std::optional<std::string>& authorization, std::string_view token) {
    if (!authorization) return false;
    std::string_view value = *authorization;
    for (unsigned char c : value) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    constexpr std::string_view scheme = "Bearer ";
    if (!value.starts_with(scheme)) return false;
    // Must stay ahead of the comparison, which reads token.size() bytes from both sides and would
    // otherwise run past a short value.
    if (value.size() != scheme.size() + token.size()) return false;
    // Every byte is compared whatever the first difference; the length alone is not secret.
    return CRYPTO_memcmp(value.data() + scheme.size(), token.data(), token.size()) == 0;
}

std::size_t bridge_body_limit(std::string_view path) {
    // Paths match whole and with case, so "/api/v1/sites/" takes the default rather than the limit
    // of "/api/v1/sites".
    for (const auto& row : path_limits) {
        if (row.path == path) return row.limit;
    }
    return default_body_limit;
}

RequestPlan plan_bridge_request(const BridgeState& state, const HttpHead& head) {
    // Comes before the token check because browsers send a preflight without the Authorization
    // field.
    if (head.method == "OPTIONS") return {cors_preflight_response(), 0, {}};
    // Tested before the path, so a caller without the token gets 401 whether or not the route
    // exists.
    if (!bridge_token_accepted(head.authorization, *state.token)) {
        return {json_answer(401, write_error_body("unauthorized")), 0, {}};
    }
    std::string_view path = head.path();
    const RouteRow* found = nullptr;
    std::string allowed;
    // The loop runs through all rows even after a match, to gather the methods of the path. DELETE
    // on /api/v1/lookup leaves found null and allowed "POST", hence a 405; an unknown path leaves
    // allowed empty, hence a 404.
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
        return {accepted(text_answer(415, std::string(unsupported_media_text))), 0, {}};
    }
    Route route = found->route;
    // The lambda runs after the head has been dealt with, so it captures copies of the state and
    // the route and nothing that points into the head.
    return {std::nullopt, bridge_body_limit(path),
            [state, route](BodyRead body) { return run_route(state, route, std::move(body)); }};
}

// Takes the store's lock directly rather than through lock_unlocked_store, because here a locked
// vault is a result to report with 200 and not an error.
HttpAnswer bridge_status_handler(const BridgeState& state) {
    bool locked = false;
    {
        // The inner block lets the guard go before the answer is built, so the store is held only
        // for the test.
        auto guard = state.store->lock();
        if (!guard) return bridge_error_response({BridgeError::Kind::StoreBusy});
        locked = is_vault_locked(**guard);
    }
    // The version is put between quotes without escaping, so bridge_version must hold no quote,
    // backslash or control character.
    return json_answer(200, std::string("{\"locked\":") + (locked ? "true" : "false") + ",\"version\":\"" +
                                std::string(bridge_version) + "\"}");
}

// Ends only with a text saying why serving stopped or could not begin; there is no result for
// success.
asio::awaitable<std::string> serve_bridge(std::filesystem::path data_dir, SharedVaultStore store,
                                          BridgeEndpoint endpoint) {
    auto token = load_or_create_bridge_token(data_dir / bridge_token_file);
    if (!token) co_return token.error().text();
    BridgeState state{std::move(store), std::make_shared<const std::string>(std::move(*token))};

    auto executor = co_await asio::this_coro::executor;
    auto listener = HttpListener::bind_loopback(executor, endpoint.port);
    if (!listener) co_return listener.error();
    // Called once the socket is listening, with the port actually bound, which matters when
    // endpoint.port is 0. Clients that connect at once wait in the listen queue until serve
    // accepts them.
    if (endpoint.on_listening) endpoint.on_listening(listener->port());
    RequestPlanner planner = [state](const HttpHead& head) { return plan_bridge_request(state, head); };
    // The listener lives in this frame and so outlasts the serving coroutine, which uses its
    // state.
    auto serving = listener->serve(std::move(planner));
    co_return co_await std::move(serving);
}

// Returns without waiting for the bridge, which makes progress only while the io_context is run.
void run_bridge_task(asio::io_context& io, std::filesystem::path data_dir, SharedVaultStore store,
                     BridgeEndpoint endpoint) {
    asio::co_spawn(io, serve_bridge(std::move(data_dir), std::move(store), std::move(endpoint)),
                   [](std::exception_ptr fault, std::string stopped) {
                       // A fault leaves the text empty, so it is turned into words here; letting
                       // it escape would throw out of the io_context's run.
                       if (fault) {
                           try {
                               std::rethrow_exception(fault);
                           } catch (const std::exception& e) {
                               stopped = e.what();
                           } catch (...) {
                               stopped = "unknown failure";
                           }
                       }
                       report_line("quorvane bridge stopped: " + stopped);
                   });
}

}  // namespace quorvane
