/*
 * Signs in to a node and downloads its snapshot over HTTP, in coroutines that end in a value or a
 * SyncError. Connecting a new profile first captures the certificate fingerprint for an https URL,
 * then runs the ordinary login pinned to it, and the node's reply is turned into a Profile with
 * its token. The snapshot calls work on a session that is already open and send its current token
 * with each download. A download that runs out of time before a reply arrives is followed by a
 * health probe, whose outcome is worded into the error.
 */
#include "sync/sync.hpp"

#include "common/random.hpp"
#include "common/text_pattern.hpp"
#include "common/utf8.hpp"
#include "common/wipe.hpp"
#include "json/record_wipe.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;

// What the client reports for any reply body it cannot decode; the decoder's own message is not shown.
constexpr std::string_view decoding_failure_text = "error decoding response body";

std::expected<LoginOutcome, SyncError> read_login_reply(const HttpReply& reply, const std::string& server_url,
                                                        const std::string& username, const std::string& password,
                                                        std::optional<std::string> fingerprint) {
    auto value = json::read_text<json::JsonValue>(reply.body);
    if (!value) return std::unexpected(SyncError::invalid_response(std::string(decoding_failure_text)));
    // Only a body that is JSON gets this far, so a 401 with {"error":"bad"} reads "server returned
    // 401: bad", while a 502 with an HTML page has already ended as a decoding failure.
    if (reply.status < 200 || reply.status > 299)
        return std::unexpected(SyncError::http(reply.status, reply_error_message(*value)));
    // A reply that is not an object is given the end iterator, so a list, an object without a
    // token and a token that is not a string all end in "missing token". Past this check the value
    // is known to be an object.
    auto token = value->is_object() ? value->find("token") : value->end();
    if (token == value->end() || !token->is_string())
        return std::unexpected(SyncError::invalid_response("missing token"));
    // The id is made on this side, not read from the reply; failing to make one ends the sign-in
    // although the node accepted it.
    auto id = new_profile_id();
    if (!id) return std::unexpected(SyncError::network(id.error().text()));
    // The members are filled by position, with server_url in two of them, so this list has to
    // follow any change in the order of Profile's members; swapped strings would still compile.
    Profile profile{
        *id,      server_url,         server_url, username, std::move(fingerprint), token->get<std::string>(),
        password, ProfileKind::remote};
    // The user name the node reports replaces the one typed in; when it is missing or not a
    // string, the typed one stays.
    auto user = value->find("user");
    if (user != value->end() && user->is_object()) {
        auto name = user->find("username");
        if (name != user->end() && name->is_string()) profile.username = name->get<std::string>();
    }
    // Copied before the profile is moved from, since the outcome carries the token both inside the
    // profile and beside it.
    std::string copy = *profile.token;
    return LoginOutcome{std::move(profile), std::move(copy)};
}

// Asks for the token each time a request is built. The flag is true for this header and false for
// the content type and the entity tag, which hold no secret.
HttpHeader bearer(const ApiSession& session) { return {"Authorization", "Bearer " + current_token(session), true}; }

}  // namespace

std::string weak_entity_tag(std::int64_t revision) { return "W/\"" + std::to_string(revision) + "\""; }

// The arguments are taken by value so that they live in the coroutine's frame across the waits,
// whatever the caller does with its own strings.
asio::awaitable<std::expected<LoginOutcome, SyncError>> login(std::string server_url, std::string username,
                                                              std::string password,
                                                              std::optional<std::string> fingerprint,
                                                              SessionLimits limits) {
    // Covers every way out below, failures included.
    WipeOnExit wipe_password(password);
    auto client = build_http_client(fingerprint, limits.request);
    if (!client) co_return std::unexpected(client.error());
    LoginRequest sign_in{password, username};
    HttpRequest request{.method = "POST",
                        .url = server_url + "/api/auth/login",
                        .headers = {{"Content-Type", "application/json", false}},
                        .body = json::write_text(sign_in),
                        .limit = std::nullopt,
                        .read_body_for = nullptr};
    // The guard above covers only the parameter; this second copy is no longer needed once the
    // body is written, and goes before the wait on the network.
    json::wipe_texts(sign_in);
    auto reply = co_await http_send(*client, std::move(request));
    if (!reply) {
        // A reply that arrived but whose body could not be read is a body the client cannot decode.
        if (reply.error().phase == HttpFailure::Phase::Body) {
            co_return std::unexpected(SyncError::invalid_response(reply.error().full_text()));
        }
        co_return std::unexpected(network_error_text(reply.error()));
    }
    // The body holds the session token. The guard runs after the outcome has been built from it.
    WipeOnExit wipe_reply(reply->body);
    co_return read_login_reply(*reply, server_url, username, password, std::move(fingerprint));
}

asio::awaitable<std::expected<LoginOutcome, SyncError>> connect_new_profile(std::string server_url,
                                                                            std::string username, std::string password,
                                                                            SessionLimits limits) {
    std::optional<std::string> fingerprint;
    if (server_url.starts_with("https://")) {
        // The capture is bounded by the client's limit too, so a silent node cannot hold it for ever.
        TlsLimits capture_limits{limits.request};
        // Done before the password is sent: the sign-in is then pinned to what was seen here, and
        // the same fingerprint ends up in the profile.
        auto captured = co_await capture_server_fingerprint(server_url, capture_limits);
        if (!captured) co_return std::unexpected(SyncError::tls(captured.error()));
        fingerprint = std::move(*captured);
    }
    co_return co_await login(std::move(server_url), std::move(username), std::move(password), std::move(fingerprint),
                             limits);
}

asio::awaitable<std::expected<SnapshotFetch, SyncError>> fetch_snapshot(const ApiSession& session,
                                                                        std::optional<std::int64_t> revision) {
    // A 304 carries no body to read. Other statuses are read in full, because an error's body
    // becomes its message.
    HttpRequest request{.method = "GET",
                        .url = session.base_url + "/api/sync/snapshot",
                        .headers = {bearer(session)},
                        .body = std::nullopt,
                        .limit = std::nullopt,
                        .read_body_for = [](std::uint16_t status) { return status != 304; }};
    if (revision) request.headers.push_back({"If-None-Match", weak_entity_tag(*revision), false});
    auto reply = co_await http_send(session.http_client, std::move(request));
    if (!reply) {
        const HttpFailure& failure = reply.error();
        if (failure.phase == HttpFailure::Phase::Body) {
            // The status had arrived but the body was lost. A broken 200 is an invalid response; a
            // broken 500 stays an HTTP error with an empty message.
            if (failure.status == 200) co_return std::unexpected(SyncError::invalid_response(failure.full_text()));
            co_return std::unexpected(SyncError::http(failure.status.value_or(0), ""));
        }
        // Body failures have returned above, so a download that stalls halfway is not probed: the
        // node has already shown that it answers.
        if (failure.timed_out) co_return std::unexpected(co_await probe_health_after_timeout(session, failure));
        co_return std::unexpected(network_error_text(failure));
    }
    // Hands back the revision the caller asked about, or 0 when it gave none.
    if (reply->status == 304) co_return SnapshotFetch{SnapshotFetch::NotModified{revision.value_or(0)}};
    if (reply->status != 200) {
        co_return std::unexpected(SyncError::http(reply->status, replace_invalid_utf8(reply->body)));
    }
    // The result is checked only after the body has been wiped, so a snapshot that fails to decode
    // leaves no copy here either.
    auto snapshot = decode_snapshot(reply->body);
    // The body's copy goes before the records are handed on, so one sync holds at most one of each; it holds
    // every password of the store.
    wipe(reply->body);
    // Swapping with an empty temporary releases the memory at once; clear() would normally keep
    // the capacity.
    std::string().swap(reply->body);
    if (!snapshot) co_return std::unexpected(SyncError::invalid_response(std::string(decoding_failure_text)));
    co_return SnapshotFetch{SnapshotFetch::Changed{std::move(*snapshot)}};
}

asio::awaitable<std::expected<SnapshotFetch, SyncError>> poll_snapshot(const ApiSession& session,
                                                                       std::optional<std::int64_t> revision) {
    co_return co_await fetch_snapshot(session, revision);
}

asio::awaitable<SyncError> probe_health_after_timeout(const ApiSession& session, HttpFailure snapshot_failure) {
    // Sent without the token and with no body read, as only the status matters. Its own limit
    // bounds the extra wait after a download that has already timed out.
    HttpRequest request{.method = "GET",
                        .url = session.base_url + "/api/health",
                        .headers = {},
                        .body = std::nullopt,
                        .limit = session.limits.health_probe,
                        .read_body_for = [](std::uint16_t) { return false; }};
    auto reply = co_await http_send(session.http_client, std::move(request));
    if (!reply) {
        // Both requests failed, so both reasons are kept; the probe's part is a complete error
        // text nested in the outer one.
        co_return SyncError::network(
            fill_text(sync_texts::snapshot_failure_with_probe,
                      {snapshot_failure.full_text(), network_error_text(reply.error()).text()}));
    }
    if (reply->status >= 200 && reply->status <= 299) {
        co_return SyncError::network(std::string(sync_texts::snapshot_silent_node_up));
    }
    co_return SyncError::network(fill_text(sync_texts::snapshot_silent_probe_status,
                                           {std::to_string(reply->status), status_reason(reply->status)}));
}

}  // namespace quorvane
