/*
 * A session is assembled around an HTTP client that is either pinned or uses the system's roots,
 * and creation stops if that client cannot be built. Afterwards the token is the one part that
 * changes, so it is read and replaced through its lock, even by holders of a const session. Client
 * and network failures are turned into the sync error type here.
 */
#include "sync/session.hpp"

#include "common/text_pattern.hpp"
#include "sync/sync_texts.hpp"

namespace quorvane {

std::expected<ApiSession, SyncError> new_api_session(std::string server_url, std::string token,
                                                     std::optional<std::string> fingerprint,
                                                     std::optional<SavedCredentials> credentials,
                                                     SessionLimits limits) {
    // The fingerprint is read here before it is moved into the session below.
    auto client = build_http_client(fingerprint, limits.request);
    if (!client) return std::unexpected(client.error());
    // The token's mutex lives on the heap, so the session can be moved while the mutex stays in
    // place.
    return ApiSession{std::move(server_url),
                      std::move(*client),
                      std::make_unique<PoisonableMutex<std::string>>(std::move(token)),
                      std::move(fingerprint),
                      std::move(credentials),
                      limits};
}

// The copy lets the lock go before the caller uses the token. Callers cannot tell a broken lock
// from an empty token, so "" must not be saved over a stored one.
std::string current_token(const ApiSession& session) {
    auto guard = session.token->lock();
    if (!guard) return {};
    return **guard;
}

void replace_token(const ApiSession& session, std::string token) {
    auto guard = session.token->lock();
    if (guard) **guard = std::move(token);
}

const std::optional<std::string>& session_pinned_fingerprint(const ApiSession& session) { return session.fingerprint; }

std::expected<HttpClient, SyncError> build_http_client(const std::optional<std::string>& fingerprint,
                                                       std::chrono::milliseconds limit) {
    HttpClientSettings settings{.tls = std::nullopt, .total_limit = limit};
    if (fingerprint) {
        auto pinned = make_pinned_tls_config(*fingerprint);
        // A pin that cannot be used ends the build; going on would leave tls unset and fall back
        // to the system's roots.
        if (!pinned) return std::unexpected(SyncError::tls(std::move(pinned.error())));
        settings.tls = std::move(*pinned);
    }
    auto client = new_http_client(std::move(settings));
    if (!client) return std::unexpected(SyncError::network(client.error().full_text()));
    return std::move(*client);
}

SyncError network_error_text(const HttpFailure& failure) {
    // Tested first, because the fixed time-out text replaces the failure's own words and its
    // cause.
    if (failure.timed_out) return SyncError::network(std::string(sync_texts::node_reply_timed_out));
    return SyncError::network(fill_text(sync_texts::failure_with_cause, {failure.text(), failure.innermost_cause()}));
}

}  // namespace quorvane
